// Scenario users of the account stand-in: one row per reply the page must handle.
// reply: 'ok' signs in (name optional), or a fixed failure. Passwords are fixture values of a local test service.
export const kStandInUsers = Object.freeze([
  { email: 'anna@zirpomat.test', password: 'anna-passwort', reply: 'ok', name: 'Anna Lena Berg', token: 'tok-anna-7f3a' },
  { email: 'ohne.name@zirpomat.test', password: 'ohne-name-pw', reply: 'ok', token: 'tok-ohne-name-19c2' },
  { email: 'html.name@zirpomat.test', password: 'html-name-pw', reply: 'ok', name: '<b>x</b>', token: 'tok-html-5d1e' },
  { email: 'langsam@zirpomat.test', password: 'langsam-pw', reply: 'slow', name: 'Lena Langsam', token: 'tok-langsam-44b0' },
  { email: 'fehler500@zirpomat.test', password: 'beliebig1', reply: 'html500' },
  { email: 'gesperrt@zirpomat.test', password: 'beliebig1', reply: 'empty403' },
  { email: 'kaputt@zirpomat.test', password: 'beliebig1', reply: 'nonjson200' },
  { email: 'html.fehler@zirpomat.test', password: 'beliebig1', reply: 'error401', error: '<i>e</i>' },
]);

// The refusal text for an unknown address or a wrong password.
export const kWrongPasswordError = 'E-Mail oder Passwort ist falsch.';

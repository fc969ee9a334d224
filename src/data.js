// Static tables of the screens (categories, sounds, apps, games, keys). Exports ZP_DATA.
(function () {
  'use strict';
  // Built-in soundboard sounds; the position is the slot and the hotkey index.
  var sounds = [
    ['airhorn', 'Airhorn', 'F1', 'airhorn', 'airhorn'],
    ['boom', 'Drama-Boom', 'F2', 'boom', 'boom'],
    ['vine', 'Vine Boom', 'F3', 'vine-boom', 'vine'],
    ['applaus', 'Applaus', 'F4', 'applaus', 'applaus'],
    ['posaune', 'Traurige Posaune', 'F5', 'traurige-posaune', 'posaune'],
    ['nein', 'Nein!', 'F6', 'nein', 'nein'],
  ].map(function (row) {
    return {
      id: row[0],
      name: row[1],
      key: row[2],
      img: 'assets/sounds/' + row[3] + '.jpeg',
      file: 'assets/sounds/' + row[4] + '.wav',
      custom: false,
    };
  });

  window.ZP_DATA = { sounds: sounds };
})();

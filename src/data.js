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

  window.ZP_DATA = {
    // Chip order of the voices screen; "alle" and "favoriten" are filters, no voice carries them.
    categories: [
      { id: 'alle', label: 'Alle', icon: null },
      { id: 'ki', label: 'KI-Stimmen', icon: 'assets/icons/cat-ki-stimmen.png' },
      { id: 'studio', label: 'Studio', icon: 'assets/icons/cat-studio.png' },
      { id: 'klassiker', label: 'Klassiker', icon: 'assets/icons/cat-klassiker.png' },
      { id: 'shooter', label: 'Shooter', icon: 'assets/icons/cat-shooter.png' },
      { id: 'anime', label: 'Anime', icon: 'assets/icons/cat-anime.png' },
      { id: 'horror', label: 'Horror', icon: 'assets/icons/cat-horror.png' },
      { id: 'funk', label: 'Funk & Radio', icon: 'assets/icons/cat-funk-radio.png' },
      { id: 'favoriten', label: 'Favoriten', icon: 'assets/icons/cat-favoriten.png' },
    ],
    sounds: sounds,
    // Target programs of the settings table and the first-run step; `detected` is fixed data, nothing measures it.
    apps: [
      { id: 'discord', name: 'Discord', icon: '💬', detected: true },
      { id: 'fortnite', name: 'Fortnite', icon: '🎯', detected: true },
      { id: 'valorant', name: 'Valorant', icon: '⚔️', detected: true },
      { id: 'cs2', name: 'CS2', icon: '🔫', detected: true },
      { id: 'teamspeak', name: 'TeamSpeak', icon: '🎙️', detected: false },
      { id: 'obs', name: 'OBS Studio', icon: '📡', detected: true },
    ],
    // Game profiles: display data, held in memory only.
    games: [
      { id: 'fortnite', name: 'Fortnite', voice: 'ki-daemon', board: 'Mein erstes Soundboard', running: true, auto: true, icon: 'assets/icons/cat-shooter.png' },
      { id: 'valorant', name: 'Valorant', voice: 'ki-mia', board: 'Mein erstes Soundboard', running: false, auto: true, icon: 'assets/icons/cat-shooter.png' },
      { id: 'cs2', name: 'CS2', voice: 'ki-funker', board: null, running: false, auto: false, icon: 'assets/icons/cat-shooter.png' },
    ],
    // Shortcut rows: display only, nothing registers them.
    keybinds: [
      { id: 'toggle', label: 'Stimmenwechsel an/aus', key: 'STRG + UMSCHALT + M' },
      { id: 'hear', label: 'Mich hören', key: 'STRG + UMSCHALT + H' },
      { id: 'stopall', label: 'Alle Sounds stoppen', key: 'STRG + UMSCHALT + X' },
      { id: 'overlay', label: 'Overlay ein/aus', key: 'STRG + UMSCHALT + V' },
    ],
  };
})();

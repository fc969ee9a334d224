// The voice catalogue: thirty voice records in grid order. Exports ZP_VOICES_RVC.
(function () {
  'use strict';
  // engine name, display name, tag, category (default "ki"), trending place
  var rows = [
    ['jonas', 'Jonas', 'Der Shotcaller', 'shooter', 7],
    ['opa', 'Opa Willi', 'Die Legende', 'klassiker'],
    ['erzaehler', 'Der Erzähler', 'Hörbuch-Stimme', 'klassiker'],
    ['v15_male_teens', 'Finn', 'Der Youngster'],
    ['v21_male_twenties', 'Lukas', 'Der Ranked-Grinder'],
    ['v24_male_thirties', 'Markus', 'Der Stratege'],
    ['v27_male_fourties', 'Thomas', 'Der Veteran'],
    ['v30_male_fifties', 'Jürgen', 'Der Boss'],
    ['mls_5055', 'Leon', 'Studio-Stimme', 'studio'],
    ['mls_3503', 'Ben', 'Der Entertainer'],
    ['mls_4533', 'Sophia', 'Die Gamerin'],
    ['mls_5753', 'Felix', 'Der Caster'],
    ['mls_11927', 'Noah', 'Der Chillige'],
    ['mls_4536', 'Paul', 'Der Profi'],
    ['mls_3494', 'Luca', 'Der Flanker'],
    ['mls_12415', 'Elias', 'Der IGL'],
    ['mls_5283', 'Moritz', 'Der Witzige'],
    ['mls_2946', 'Henry', 'Der Ruhige'],
    ['mia', 'Mia', 'Das Gamer-Girl', 'ki', 3],
    ['yuki', 'Yuki', 'Anime', 'anime', 1],
    ['nora', 'Nora', 'Die Sanfte'],
    ['lena', 'Lena', 'Die Energische', 'ki', 6],
    ['roboter', 'Roboter', 'Sci-Fi Android', 'klassiker', 4],
    ['daemon', 'Dämon', 'Horror-Stimme', 'horror', 2],
    ['alien', 'Alien', 'Außerirdisch', 'horror'],
    ['anime', 'Kawaii', 'Anime-Charakter', 'anime'],
    ['deepvoice', 'Deep Voice', 'Movie-Trailer', 'klassiker'],
    ['chipmunk', 'Chipmunk', 'Hoch & ultraschnell', 'klassiker', 5],
    ['funker', 'Funkgerät', 'Funk & Radio', 'funk'],
    ['cyborg', 'Cyborg', 'Halb Maschine', 'shooter'],
  ];
  // The one voice whose picture is not named after its engine name.
  var pictureNames = { v24_male_thirties: 'markus' };

  window.ZP_VOICES_RVC = rows.map(function (row) {
    var engine = row[0];
    var voice = {
      id: 'ki-' + engine,
      engine: engine,
      name: row[1],
      cat: row[3] || 'ki',
      kind: 'ki',
      img: 'assets/voices/' + (pictureNames[engine] || engine) + '.jpeg',
      preset: engine,
      preview: 'assets/previews/' + engine + '.mp3',
      desc: row[2],
      vcat: row[2],
    };
    if (row[4]) voice.trending = row[4];
    return voice;
  });
})();

// Static tables of the screens (categories, sounds, apps, games, keys). Exports ZP_DATA.
(function () {
  'use strict';
  window.ZP_DATA = {};
})();

# Installation of the program with its launcher and its icons in the hicolor theme.
include(GNUInstallDirs)
set(ZP_PRODUCT_NAME "Zirpomat")
set(ZP_PRODUCT_DESCRIPTION "Zirpomat Desktop-App")

configure_file(${CMAKE_CURRENT_LIST_DIR}/com.zirpomat.app.desktop.in
               ${CMAKE_CURRENT_BINARY_DIR}/com.zirpomat.app.desktop @ONLY)
install(TARGETS zirpomat-app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/com.zirpomat.app.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The engine goes where the shell looks first; its run path reaches the ONNX Runtime copy in <prefix>/lib.
install(TARGETS engine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/resources/engine)
set_property(TARGET engine APPEND PROPERTY INSTALL_RPATH "$ORIGIN/../../../lib")

# The committed hicolor icons, under the name the launcher asks for.
file(GLOB zp_icon_sizes RELATIVE ${PROJECT_SOURCE_DIR}/app/icons/hicolor ${PROJECT_SOURCE_DIR}/app/icons/hicolor/*)
foreach(size IN LISTS zp_icon_sizes)
  install(FILES ${PROJECT_SOURCE_DIR}/app/icons/hicolor/${size}/apps/zirpomat-app.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME com.zirpomat.app.png)
endforeach()

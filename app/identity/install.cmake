# Installation of the program with its launcher and its icons in the hicolor theme.
include(GNUInstallDirs)
set(ZP_PRODUCT_NAME "Zirpomat")
set(ZP_PRODUCT_DESCRIPTION "Zirpomat Desktop-App")

configure_file(${CMAKE_CURRENT_LIST_DIR}/com.zirpomat.app.desktop.in
               ${CMAKE_CURRENT_BINARY_DIR}/com.zirpomat.app.desktop @ONLY)
install(TARGETS zirpomat-app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/com.zirpomat.app.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icons are drawn from the page's app picture, the same one the window shows.
set(zp_app_picture ${PROJECT_SOURCE_DIR}/src/assets/brand/app-icon.jpeg)
find_program(ZP_IMAGEMAGICK convert)
if(EXISTS ${zp_app_picture} AND ZP_IMAGEMAGICK)
  set(zp_icons)
  foreach(size 16 24 32 48 64 128 256)
    set(icon ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/com.zirpomat.app.png)
    add_custom_command(OUTPUT ${icon}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
                       COMMAND ${ZP_IMAGEMAGICK} ${zp_app_picture} -resize ${size}x${size} -strip ${icon}
                       DEPENDS ${zp_app_picture} VERBATIM)
    list(APPEND zp_icons ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(zp_app_icons ALL DEPENDS ${zp_icons})
else()
  message(WARNING "src/assets/brand/app-icon.jpeg oder ImageMagick fehlt: keine Programmsymbole zur Installation")
endif()

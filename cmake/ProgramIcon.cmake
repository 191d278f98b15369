# The program's icon, drawn in package/icon/veltran.svg, rendered with rsvg-convert at the sizes a
# desktop's icon theme looks for. The window carries the PNGs as a Qt resource, so a program folder
# needs no icon file beside the program and no image plugin to show it; the package installs them
# in the hicolor theme for its desktop entry and the launchers in study folders.
find_program(VELTRAN_RSVG_CONVERT rsvg-convert REQUIRED)
set(VELTRAN_ICON_SVG ${CMAKE_SOURCE_DIR}/package/icon/veltran.svg)
set(VELTRAN_ICON_DIR ${CMAKE_BINARY_DIR}/icon)
set(VELTRAN_ICON_SIZES 16 24 32 48 64 128 256)
set(VELTRAN_ICON_PNGS)
foreach(size ${VELTRAN_ICON_SIZES})
  set(png ${VELTRAN_ICON_DIR}/veltran-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRAN_ICON_DIR}
    COMMAND ${VELTRAN_RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
            ${VELTRAN_ICON_SVG}
    DEPENDS ${VELTRAN_ICON_SVG}
    COMMENT "Drawing the program's icon at ${size} pixels"
    VERBATIM)
  list(APPEND VELTRAN_ICON_PNGS ${png})
endforeach()
add_custom_target(program_icon DEPENDS ${VELTRAN_ICON_PNGS})
qt_add_resources(veltran_window program_icon_resource PREFIX /veltran BASE ${VELTRAN_ICON_DIR}
                 FILES ${VELTRAN_ICON_PNGS})

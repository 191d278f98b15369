# The Debian package veltran-server beside veltran, as a second component of the same CPack run:
# the records server, the browser edition's page (built by emscripten before, named with
# -DVELTRAN_WEB_PAGE=.../page; tools/package builds it), the experimenter's page, a systemd unit of its own system user,
# the nginx site and a manual page. One run makes both packages with one version; a lab's server
# takes veltran-server alone, with none of the window's libraries. Without a page it is left out.
if(NOT TARGET veltran-server OR NOT VELTRAN_WEB_PAGE OR NOT EXISTS ${VELTRAN_WEB_PAGE}/index.html)
  return()
endif()

set(VELTRAN_SERVER_STAGE ${CMAKE_BINARY_DIR}/package-files/server)
file(MAKE_DIRECTORY ${VELTRAN_SERVER_STAGE})
foreach(doc changelog veltran-server.1)
  execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/package/server/${doc}
                  OUTPUT_FILE ${VELTRAN_SERVER_STAGE}/${doc}.gz)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/package/server/changelog
             ${CMAKE_SOURCE_DIR}/package/server/veltran-server.1)

install(TARGETS veltran-server RUNTIME DESTINATION bin COMPONENT server)
install(DIRECTORY ${VELTRAN_WEB_PAGE}/ DESTINATION share/veltran-server/page COMPONENT server
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The experimenter's page, static files served at /admin/.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/web/admin/ DESTINATION share/veltran-server/admin
        COMPONENT server FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/package/server/first-secret DESTINATION lib/veltran-server
        COMPONENT server)
# Debian's units lie under /lib on this release; the prefix is /usr, so the path is absolute.
install(FILES ${CMAKE_SOURCE_DIR}/package/server/veltran-server.service
        DESTINATION /lib/systemd/system COMPONENT server)
# The nginx site, and the demo's word lists to try a first study with.
install(FILES ${CMAKE_SOURCE_DIR}/server/deploy/nginx-veltran.conf
              ${CMAKE_SOURCE_DIR}/demo/testitems.txt ${CMAKE_SOURCE_DIR}/demo/fillers.txt
        DESTINATION share/doc/veltran-server/examples COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/package/server/copyright ${VELTRAN_SERVER_STAGE}/changelog.gz
        DESTINATION share/doc/veltran-server COMPONENT server)
install(FILES ${VELTRAN_SERVER_STAGE}/veltran-server.1.gz DESTINATION share/man/man1
        COMPONENT server)

set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Veltran;ALL;/")
set(CPACK_COMPONENTS_ALL veltran server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS OFF)
set(CPACK_DEBIAN_VELTRAN_PACKAGE_NAME veltran)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME veltran-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION science)
# CPack 3.25 puts its one summary line (CPACK_PACKAGE_DESCRIPTION_SUMMARY) before every
# component's description, unless that line is CPack's default: each package's summary is then
# the first line of its own description.
set(CPACK_DEBIAN_VELTRAN_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "records server of online Veltran studies, with their page
Serves online studies of the Veltran cross-modal magnitude-estimation
experiment to subjects' browsers, numbers the subjects, keeps every record
as it comes and exports the same Results.txt a desktop station writes.
.
The page of the browser edition comes with it, and a systemd unit that runs
the server as a system user of its own behind nginx; the nginx site is in
/usr/share/doc/veltran-server/examples. veltran-companion (in the package
veltran) makes the study folders.")
# Its libraries come from dpkg-shlibdeps; adduser makes the service's user, util-linux's setpriv
# makes the first secret as that user.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "nginx | httpd")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "veltran, certbot, python3-certbot-nginx, postgresql")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/package/server/postinst ${CMAKE_SOURCE_DIR}/package/server/prerm
    ${CMAKE_SOURCE_DIR}/package/server/postrm)

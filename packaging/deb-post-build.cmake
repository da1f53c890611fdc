# Run by CPack on the Debian package it made: CPack gives a package whose shared object lies in a
# folder under /usr/lib (here the private lib/typewarp) a postinst and a postrm that run ldconfig.
# The library is private, found by its path from the programs and not by ldconfig, and Typewarp
# has no maintainer script of its own: the package is packed again without those two.
foreach(deb ${CPACK_PACKAGE_FILES})
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b ${tree} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()

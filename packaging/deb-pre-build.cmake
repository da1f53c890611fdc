# Run by CPack on the staged tree of the Debian package, before it is packed: manual pages
# compressed and the Debian changelog added, compressed, as Debian's policy asks.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB pages ${root}/share/man/man*/*.[1-9])
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(COPY_FILE ${CPACK_TYPEWARP_PACKAGING_DIR}/changelog.Debian ${doc}/changelog.Debian)
execute_process(COMMAND gzip -9nf ${doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
# Lintian's overrides, each with its reason.
set(overrides ${root}/share/lintian/overrides)
file(MAKE_DIRECTORY ${overrides})
file(COPY_FILE ${CPACK_TYPEWARP_PACKAGING_DIR}/lintian-overrides ${overrides}/${CPACK_PACKAGE_NAME})

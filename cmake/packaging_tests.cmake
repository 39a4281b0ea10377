# The packaging's own checks, through the real tools: the desktop entry, the metainfo and the manual
# pages against their validators; and the Debian packages built, checked by lintian, unpacked into
# an empty root and run from there (tests/install/check_packages.sh says how).
add_test(NAME Packaging.DesktopEntryMetainfoAndManualPagesValidate
    COMMAND ${CMAKE_SOURCE_DIR}/tests/install/check_validators.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(Packaging.DesktopEntryMetainfoAndManualPagesValidate PROPERTIES TIMEOUT 120)
# Packages of sanitized programs are not what anyone ships: the plain tree alone builds them.
if(NOT KORVELA_SANITIZE)
    add_test(NAME Packaging.DebianPackagesPassLintianAndRunFromAFreshRoot
        COMMAND ${CMAKE_SOURCE_DIR}/tests/install/check_packages.sh ${CMAKE_BINARY_DIR}
                ${CMAKE_BINARY_DIR}/packaging-test ${PROJECT_VERSION})
    set_tests_properties(Packaging.DebianPackagesPassLintianAndRunFromAFreshRoot PROPERTIES TIMEOUT 600)
endif()

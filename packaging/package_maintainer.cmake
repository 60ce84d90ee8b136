# Read by cpack when it makes a package: the Maintainer field comes from GP_PACKAGE_MAINTAINER
# (set at configure time, or with cpack -D CPACK_PACKAGE_CONTACT=...) or else from DEBFULLNAME and
# DEBEMAIL, the variables Debian's packaging tools read. A package without a real maintainer is
# not made.
if(NOT CPACK_PACKAGE_CONTACT AND DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(CPACK_PACKAGE_CONTACT "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(CPACK_PACKAGE_CONTACT "$ENV{DEBEMAIL}")
  endif()
endif()
if(NOT CPACK_PACKAGE_CONTACT)
  message(FATAL_ERROR "No maintainer for the package: configure with "
                      "-DGP_PACKAGE_MAINTAINER=\"Your Name <you@example.org>\", or set DEBFULLNAME "
                      "and DEBEMAIL for cpack.")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")

# The Debian package (bash tools/package.sh): CPack's DEB generator over the
# install rules, installed under /usr. The shared-library dependencies are
# computed by dpkg-shlibdeps; the fonts the report layouts are measured
# against are named here, since no library link shows them. Qt's image
# format plugins for GIF, JPEG and ICO and its X11 platform plugin come with
# libqt6gui6, which dpkg-shlibdeps finds.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trovella)
set(CPACK_PACKAGE_VENDOR "Pellmarsh Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "coin collection catalogue")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Trovella keeps a coin collection in one file, browses and edits it by\n"
       "category and letter, prints reports and labels through a print preview\n"
       "and converts collections to and from comma-delimited text.")
set(CPACK_PACKAGE_CONTACT "Pellmarsh Software <trovella@pellmarsh.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://trovella.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# TIFF and WebP readers are Qt plugins, the metafile reader an ImageMagick
# module: none of them is linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-dejavu-core, fonts-urw-base35, qt6-image-formats-plugins, libmagickcore-6.q16-6-extra")
include(CPack)

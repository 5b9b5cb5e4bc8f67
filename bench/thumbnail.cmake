# bench_thumbnail: the real window's thumbnail from the click on a line (24-megapixel JPEG with and without an EXIF thumbnail, the thumbnail cache, hostile files) beside a bare QImageReader scaled decode.
trovella_bench(thumbnail tv_app tv_picturemaker Qt6::Widgets)
add_dependencies(bench_thumbnail trovella-decoder)

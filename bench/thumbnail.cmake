# bench_thumbnail: an entry with a 24-megapixel JPEG shown from a click on its line, beside a bare full-size QImageReader decode.
trovella_bench(thumbnail tv_app Qt6::Widgets)

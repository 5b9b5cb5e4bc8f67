trovella_bench(report tv_reportscore Qt6::Gui)

# Sound played into a null sink and heard back runs alone: beside the rest of the suite on a
# small machine the sound server falls behind and the tones come back broken.
set_tests_properties("Chime.BothTonesReachTheSink" PROPERTIES RUN_SERIAL TRUE)

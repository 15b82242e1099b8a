# Sound played into a null sink and heard back runs alone: beside the rest of the suite on a
# small machine the sound server falls behind and the tone comes back broken.
set_tests_properties("ClientSound.ATonePlayedIntoANullSinkComesBackAndOnlyLongLossesFallSilent"
                     PROPERTIES RUN_SERIAL TRUE)

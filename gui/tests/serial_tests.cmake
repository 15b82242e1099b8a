# The tests of two whole computers (two X servers, two programs, a host and a relay) run alone:
# beside the rest of the suite on a small machine their windows lag by seconds behind the
# presses that drive them.
set_tests_properties(
  "SupportEndToEnd.AConnectsToBThroughTheRelaySeesItsScreenAndIsDisconnected"
  "SupportEndToEnd.WrongPasswordUnknownAndMalformedIdsAndAStoppedRelay"
  "ChatEndToEnd.MarkdownAndPicturesGoBothWaysBetweenTheSessionWindowAndTheBarsChat"
  "DrawingEndToEnd.BsDragShowsOnBothScreensAsBsMarkAndNothingReachesAsPointerOrKeys"
  "DrawingEndToEnd.EachSideErasesUndoesAndClearsOnlyWhatItMay"
  "DrawingEndToEnd.BsDrawingKeysChangeItsPaletteAndMarksAndNoneReachesA"
  "DrawingEndToEnd.AsDrawingKeysCoverItsScreenAndAfterEscapeClicksGoThrough"
  "DrawingWithoutACompositor.MarksShowCutToTheirPixelsAndTheBarCannotDraw"
  "MacrosEndToEnd.MacrosTypedIntoTheMacrosWindowReachTheRemoteKeysAndViewOnlyStopsThem"
  "SettingsEndToEnd.TheLinkTheNameAndTheMacrosAllStayAndSigtermEndsInOrder"
  "FileTransferEndToEnd.SendingAsksAboutNamesThatExistAndTheFetchBringsEveryFileBack"
  "FileTransferEndToEnd.ClosingHalfwayEachWayLeavesNoPartOfTheFileOnEitherSide"
  "SupportBarEndToEnd.ADirectHelperShowsOnTheCardAndTheBarAndTheBoxConnectsAgain"
  "SupportBarDrawing.WhileADrawsTheBarStaysAboveTheOverlayAndItsDisconnectWorks"
  "SessionWindowOnXvfb.AKeyPressedAsTheKeyboardIsTakenIsPressedAndReleasedOnceOnA"
  "SessionWindowGerman.TheKeyBetweenLeftShiftAndZTypesOnAAsOnB"
  "DirectPasswordOnXvfb.FourWrongPasswordsThenTheRightOneGetsInAndALockOutIsASentence"
  "ChatTextEndToEnd.WhatIsTypedInAnyScriptReachesBothTranscriptsUnderTheTypedName"
  "ChatTextEndToEnd.TenHugePicturesSentOneAfterAnotherAllShowAndMemoryStaysBounded"
  PROPERTIES RUN_SERIAL TRUE)
# Typing characters no key has through xdotool, which puts each on a spare key: beside the rest
# of the suite the window can see the key before it learns its new character.
set_tests_properties("ChatPanelNative.EveryCharacterTypedIsSentAsTypedAndLongLinesWrap"
                     PROPERTIES RUN_SERIAL TRUE)

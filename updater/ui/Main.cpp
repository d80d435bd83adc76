// The program entry: the framework's application entry with Application as the
// application object.
#include "Application.h"

START_JUCE_APPLICATION (Application)

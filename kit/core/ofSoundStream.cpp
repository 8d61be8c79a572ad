/*
 * Closing the sound stream does nothing here.
 */
#include "ofSoundStream.h"

void ofSoundStreamClose() {}

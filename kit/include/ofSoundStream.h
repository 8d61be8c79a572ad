#pragma once

// Stops, closes and deletes the audio stream if one was opened; this program opens none.
void ofSoundStreamClose();

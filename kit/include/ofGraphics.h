#pragma once
// Drawing state and calls of the kit. What is drawn is recorded in the kit's draw list
// (DrawList.h), which the view paints.

// Sets the background colour (0..255 each, alpha opaque) that render clears to.
void ofBackground(int r, int g, int b);
// Switches clearing to the background colour at the start of every frame.
void ofSetBackgroundAuto(bool automatic);
// Whether every frame starts by clearing to the background colour.
bool ofbClearBg();
// The background colour as four floats, red, green, blue, alpha.
float* ofBgColorPtr();

// Sets the current drawing colour from 0xRRGGBB, opaque.
void ofSetColor(int hexColor);
// Sets the current drawing colour from 0..255 components, opaque.
void ofSetColor(int r, int g, int b);
// The current drawing colour as 0xRRGGBB; white until first set.
int ofGetColor();

// Fills the rectangle from (x, y) to (x + w, y + h) in the current colour.
void ofRect(float x, float y, float w, float h);

// Does nothing: the draw list's units are the view's pixels already, origin top left, y down.
void ofSetupScreen();

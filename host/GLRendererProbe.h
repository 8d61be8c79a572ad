#pragma once
#include <string>

// True when the GL renderer's name is one of Mesa's software rasterisers.
bool isSoftwareRendererName(const std::string& renderer);

// The GL renderer the default surface format gets, found once: asked of the X display
// where Mesa answers without a context, else with a throw-away context on an offscreen
// surface; empty when neither works. Needs a QGuiApplication.
std::string defaultGLRendererName();

// True when the default GL renderer draws in software, where multisampling costs a core.
bool softwareRendererInUse();

#pragma once
#include <string>

// True when the GL renderer's name is one of Mesa's software rasterisers.
bool isSoftwareRendererName(const std::string& renderer);

// The GL renderer the default surface format gets, found once with a throw-away context
// on an offscreen surface; empty when no context can be made. Needs a QGuiApplication.
std::string defaultGLRendererName();

// True when the default GL renderer draws in software, where multisampling costs a core.
bool softwareRendererInUse();

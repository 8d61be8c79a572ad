#pragma once
#include <Poco/BasicEvent.h>
#include <Poco/Delegate.h>

// Arguments of events that carry nothing.
class ofEventArgs {};

// The kit's core events; listeners are called in the order they were added.
class ofCoreEvents {
public:
  Poco::BasicEvent<ofEventArgs> exit;
};

extern ofCoreEvents ofEvents;
extern ofEventArgs voidEventArgs;

// Calls every listener of the event with the given arguments.
template <class EventType, typename ArgumentsType>
void ofNotifyEvent(EventType& event, ArgumentsType& args) {
  try {
    event.notify(nullptr, args);
  } catch (...) {
    // A listener that throws must not end the caller.
  }
}

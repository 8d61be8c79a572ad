#include "ofEvents.h"

// The kit's event registry: free functions notify through it, so it is process-wide.
ofCoreEvents ofEvents;
ofEventArgs voidEventArgs;

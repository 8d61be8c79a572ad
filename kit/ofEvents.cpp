/*
 * Holds the one definition of each global event object.
 */
#include "ofEvents.h"

ofCoreEvents ofEvents;
ofEventArgs voidEventArgs;

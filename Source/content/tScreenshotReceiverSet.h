#pragma once

#include "Source/content/tScreenshotConverted.h"

class ScreenshotConvertedReceiver;

// The process-wide set of screenshot caches that hear finished screenshot conversions, in the
// order they joined. Created on first use, destroyed at exit. A cache adds itself once it is fully
// built and removes itself before it is taken apart; removing waits for an offer in progress, so
// no offer reaches a cache that has left.
class ScreenshotReceiverSet {
public:
    // Adding a receiver that is in the set already changes nothing.
    static void add(ScreenshotConvertedReceiver* receiver);
    static void remove(ScreenshotConvertedReceiver* receiver);
    // Hands the conversion to every receiver, in order. A handler may add or remove receivers
    // (itself too): one removed hears no more of this offer, one added hears from the next.
    static void offer(const ScreenshotConverted& converted);
    static int count();
};

#pragma once

#include "Source/content/tScreenshotConverted.h"

// What a screenshot cache offers itself for: every finished screenshot conversion, its own and
// the other caches', on the job's worker thread. A receiver keeps the offers that are its own.
class ScreenshotConvertedReceiver {
public:
    virtual ~ScreenshotConvertedReceiver() = default;
    virtual void handle(const ScreenshotConverted& converted) = 0;
};

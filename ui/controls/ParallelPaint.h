#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace velkon
{

// Large static layers (the window's background, a panel's plates) are rebuilt when the window
// changes size, inside the paint the host's message thread waits for. Their paint is cut into
// bands of rows painted on several threads at once.
//
// Every band is painted through a Graphics of its own over the whole image, in the same
// coordinates, clipped to its rows: the software renderer computes a pixel from its position and
// from the span of its row it lies in, and a band never cuts a row, so the pixels are exactly
// those a single Graphics paints. Each band writes through an image of its own that shares the
// target's pixels, because an image's change notification is not safe to send from two threads.
//
// `paint` runs once per band, concurrently: it may only read what the bands share. Caches that a
// paint fills lazily must be filled before, or that part painted after, on the calling thread.
// That includes text: the software renderer's glyph cache is one for the process, and a glyph
// drawn on one thread can be regenerated in place for another font by a second.
// Returns when every band has been painted.
void paintInParallel (juce::Image& target, const std::function<void (juce::Graphics&)>& paint);

// The same with a given number of bands (at most one per row); 1 paints on the calling thread.
void paintInParallel (juce::Image& target, int bands, const std::function<void (juce::Graphics&)>& paint);

// How many bands paintInParallel cuts an image of this size into: one for small images, where
// starting threads costs more than it saves, else one per core up to eight.
int parallelPaintBands (int width, int height);

} // namespace velkon

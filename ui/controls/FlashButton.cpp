#include "FlashButton.h"

#include "ControlScale.h"

namespace velkon
{

FlashButton::~FlashButton()
{
    stopTimer();
}

void FlashButton::clicked()
{
    flash();
}

void FlashButton::flash()
{
    ticksLeft = flashTicks;
    flashLevel = 1.0f;
    startTimerHz (60);
    repaint();
}

void FlashButton::timerCallback()
{
    // The level is derived from a whole tick count so that float steps of 0.05 cannot leave a
    // 21st tick of almost nothing.
    ticksLeft = juce::jmax (0, ticksLeft - 1);
    flashLevel = (float) ticksLeft / (float) flashTicks;
    if (ticksLeft == 0)
    {
        flashLevel = 0.0f;
        stopTimer();
    }
    repaint();
}

void FlashButton::paint (juce::Graphics& g)
{
    juce::TextButton::paint (g);
    if (flashLevel <= 0.0f)
        return;

    const float u = controlScaleOf (*this);
    const auto bounds = getLocalBounds().toFloat();
    const juce::Colour flash (0xffff9800);
    g.setColour (flash.withAlpha (0.4f * flashLevel));
    g.fillRoundedRectangle (bounds.reduced (0.6f * u), 4.0f * u);
    g.setColour (flash.withAlpha (0.9f * flashLevel));
    g.drawRoundedRectangle (bounds.reduced (1.2f * u), 4.0f * u, 1.2f * u);
}

} // namespace velkon

/*
 * Loads the two clipper parameter sets from JSON and derives the values that the per-sample curve
 * uses. Both sets are parsed and checked in scratch copies before either member changes, then
 * setMode copies the chosen set into the active fields and computes its gains. Call setMode again
 * after any change to a set, because the curve reads only the active copy.
 */
#include "AsymTanhClipper.h"

#include <nlohmann/json.hpp>

namespace velkon
{

namespace
{
bool readNumber (const nlohmann::json& object, const char* key, double& into)
{
    const auto it = object.find (key);
    if (it == object.end() || ! it->is_number())
        return false;
    // Written before the finite check, so the caller must discard it on failure.
    into = it->get<double>();
    return std::isfinite (into);
}

// Outside these bounds the curve degenerates (a rail at or below 0, a knee so soft it never
// clips, or a hard clip whose powers overflow).
bool readSet (const nlohmann::json& doc, const char* key, AsymTanhClipper::ParamSet& into)
{
    const auto it = doc.find (key);
    if (it == doc.end() || ! it->is_object())
        return false;

    AsymTanhClipper::ParamSet set {};
    if (! readNumber (*it, "R", set.R) || ! readNumber (*it, "N_pos", set.Npos)
        || ! readNumber (*it, "N_neg", set.Nneg))
        return false;

    const auto saneExponent = [] (double n) { return n >= 0.5 && n <= 64.0; };
    if (! (set.R > 0.0) || ! saneExponent (set.Npos) || ! saneExponent (set.Nneg))
        return false;

    into = set;
    return true;
}
} // namespace

bool AsymTanhClipper::loadFromJsonString (const std::string& json)
{
    try
    {
        // With exceptions turned off, malformed text comes back as a discarded value.
        const auto doc = nlohmann::json::parse (json, nullptr, false);
        if (doc.is_discarded() || ! doc.is_object())
            return false;

        ParamSet newPractical {}, newAccurate {};
        if (! readSet (doc, "practical_mode", newPractical) || ! readSet (doc, "accurate_mode", newAccurate))
            return false;

        practical = newPractical;
        accurate = newAccurate;
        setMode (mode);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void AsymTanhClipper::setMode (Mode newMode) noexcept
{
    // Any value other than Practical selects Accurate.
    mode = newMode == Practical ? Practical : Accurate;
    const ParamSet& set = mode == Practical ? practical : accurate;
    R = set.R;
    Npos = set.Npos;
    Nneg = set.Nneg;
    if (mode == Practical)
    {
        // For N = 8 the gain is 2^(1/8), about 1.0905.
        gainPos = std::pow (2.0, 1.0 / Npos);
        gainNeg = std::pow (2.0, 1.0 / Nneg);
    }
    else
    {
        gainPos = gainNeg = 1.0;
    }
}

} // namespace velkon

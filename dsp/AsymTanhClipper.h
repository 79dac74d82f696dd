#pragma once

#include <algorithm>
#include <cmath>
#include <string>

namespace velkon
{

// The two fitted parameter sets of the output soft clipper and the one in use. The curve is
// y = sign(x) min(R, |x| g (1 + min(30, |x| / R)^N)^(-1/N)) with N and g chosen by the sign of x.
class AsymTanhClipper
{
public:
    enum Mode : int
    {
        Practical = 0,
        Accurate = 1
    };

    struct ParamSet
    {
        double R;
        double Npos;
        double Nneg;
    };

    // Reads "practical_mode" and "accurate_mode" ({"R", "N_pos", "N_neg"} each) and re-applies
    // the current mode. A file with a missing or non-numeric value, a rail that is not above 0
    // or an exponent outside 0.5..64 is refused and changes nothing.
    bool loadFromJsonString (const std::string& json);

    // Makes the chosen set the active one. Practical mode raises the gain to 2^(1/N) so the curve
    // meets the rail exactly at |x| = R; accurate mode runs at unity gain.
    void setMode (Mode newMode) noexcept;

    Mode getMode() const noexcept { return mode; }

    // The "OFF" choice: the sets stay as they are and the stage skips the curve.
    void setOff (bool shouldBeOff) noexcept { off = shouldBeOff; }
    bool isOff() const noexcept { return off; }

    double getR() const noexcept { return R; }
    double getNpos() const noexcept { return Npos; }
    double getNneg() const noexcept { return Nneg; }
    double getGainPos() const noexcept { return gainPos; }
    double getGainNeg() const noexcept { return gainNeg; }
    const ParamSet& getPracticalSet() const noexcept { return practical; }
    const ParamSet& getAccurateSet() const noexcept { return accurate; }

    // One sample through the active curve. gainReduction receives 1 - |y| / (|x| g), the share
    // of the driven level that the curve takes away (0 for inputs too small to tell). A NaN
    // input gives silence.
    float processSample (float x, float& gainReduction) const noexcept
    {
        const double t = std::abs (double (x));
        if (std::isnan (t))
        {
            gainReduction = 0.0f;
            return 0.0f;
        }

        const bool positive = x >= 0.0f;
        const double n = positive ? Npos : Nneg;
        const double g = positive ? gainPos : gainNeg;
        const double u = std::pow (std::pow (std::min (t / R, 30.0), n) + 1.0, -1.0 / n);
        const double magnitude = std::min (t * g * u, R);

        gainReduction = (t > 1e-6 && g > 1e-6) ? float (std::max (0.0, 1.0 - magnitude / (t * g))) : 0.0f;
        return float (positive ? magnitude : -magnitude);
    }

private:
    Mode mode = Practical;
    bool off = false;
    double R = 1.0;
    double Npos = 8.0;
    double Nneg = 8.0;
    double gainPos = 1.0;
    double gainNeg = 1.0;
    ParamSet practical { 1.0, 8.0, 8.0 };
    ParamSet accurate { 2.5119, 8.0, 8.0 };
};

} // namespace velkon

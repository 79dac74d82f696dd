#pragma once

namespace velkon
{

// Six-band equaliser whose band setters follow the measured left/right tables of the
// modelled console channel.
class CookbookEQ
{
public:
    // Nominal positions of the hardware's frequency switches (Hz). The parameter ranges and
    // the knobs step over these; the setters look up measured values per position.
    static constexpr float HPF_HZ[5] = { 36.0f, 60.0f, 105.0f, 185.0f, 330.0f };
    static constexpr float LPF_HZ[5] = { 3900.0f, 5600.0f, 8200.0f, 12000.0f, 16000.0f };
    static constexpr float LF_HZ[5] = { 33.0f, 56.0f, 95.0f, 160.0f, 270.0f };
    static constexpr float LMF_HZ[15] = { 40.0f,  56.0f,  95.0f,  160.0f, 185.0f, 220.0f, 270.0f, 330.0f,
                                          390.0f, 470.0f, 560.0f, 680.0f, 820.0f, 1000.0f, 1200.0f };
    static constexpr float HMF_HZ[19] = { 600.0f,  820.0f,  1000.0f,  1200.0f,  1500.0f,  1800.0f, 2200.0f,
                                          2700.0f, 3300.0f, 3900.0f,  4700.0f,  5600.0f,  6800.0f, 8200.0f,
                                          10000.0f, 12000.0f, 14000.0f, 16000.0f, 18000.0f };
    static constexpr float HF_HZ[5] = { 3300.0f, 4700.0f, 6800.0f, 10000.0f, 15000.0f };
};

} // namespace velkon

-- First half: a new session with one stereo track and the plug-in on it; its parameters, its
-- latency and its sound as Ardour sees them; a stretch of random automation, the A/B slot
-- included, with the engine restarted at other buffer sizes, the plug-in switched off and on and
-- the session saved meanwhile; then known values set and the session saved for the second half to
-- load.

local common = dofile (os.getenv ("LUMORA_DAW_DIR") .. "/ArdourCommon.lua")
local folder = os.getenv ("LUMORA_SESSION")

local backend, track = common.newSession (folder)
local dryPeak = common.peak (track, -40)

local insert = common.insertPlugin (track)

local byName, count = common.parameters (insert)
print ("parameters", count)
assert (count == 62, "Ardour sees " .. count .. " parameters")

local defaults = {}
for i = 1, count - 1 do defaults[i] = ARDOUR.LuaAPI.get_processor_param (insert, i, true) end

local peak = common.peak (track, -40)
print ("peak with the plug-in at its defaults", peak, "without", dryPeak)
assert (peak > -40 and peak < 0, "the plug-in's output at its defaults peaks at " .. peak .. " dBFS")
assert (insert:signal_latency () == 0, "latency " .. insert:signal_latency () .. " at the defaults")

-- Oversampling adds latency: the plug-in's restart request must reach Ardour each way. The latency
-- of x2 (Oversample 0.5) and x4 (1.0), each from x1.
local latencyOf = { [0] = 0 }
for _, factor in ipairs ({ 1, 2 }) do
  common.set (insert, byName, "Oversample", factor / 2)
  assert (common.waitFor (function () return insert:signal_latency () > 0 end),
          "Ardour was not told of the oversampler's latency")
  latencyOf[factor] = insert:signal_latency ()
  common.set (insert, byName, "Oversample", 0.0)
  assert (common.waitFor (function () return insert:signal_latency () == 0 end),
          "Ardour still compensates " .. insert:signal_latency () .. " samples")
end
print ("latency with oversampling", latencyOf[1], latencyOf[2])
local oversampled = latencyOf[2]
-- Which of x1, x2 and x4 an Oversample value picks.
local function factorOf (value) return math.floor (value * 2 + 0.5) end

math.randomseed (1)
local sizes = { 32, 64, 256, 1024, 2048 }
local slot, switches = 0, 0
for step = 1, 300 do
  local r = math.random ()
  if r < 0.02 then
    insert:deactivate ()
    ARDOUR.LuaAPI.usleep (20000)
    insert:activate ()
  elseif r < 0.03 then
    Session:save_state ("", false, false, false, false, false)
  elseif r < 0.036 then
    AudioEngine:stop (false)
    backend:set_buffer_size (sizes[math.random (#sizes)])
    AudioEngine:start (false)
  elseif r < 0.06 then
    -- The other slot, more often than a parameter picked at random would be.
    slot = 1 - slot
    switches = switches + 1
    common.set (insert, byName, "Preset A/B", slot)
  else
    -- Not the bypass (index 0): a bypassed plug-in hears none of the rest. Oversampling at most
    -- x2: x4 is kept for the end, where only the plug-in's report of its latency can show it.
    local index = math.random (1, count - 1)
    local value = math.random ()
    if index == byName["Oversample"] then value = value * 0.7 end
    if index == byName["Preset A/B"] and (value > 0.5 and 1 or 0) ~= slot then
      slot = 1 - slot
      switches = switches + 1
    end
    ARDOUR.LuaAPI.set_processor_param (insert, index, value)
  end
  ARDOUR.LuaAPI.usleep (15000)
end
print ("slot switches asked for", switches)
assert (switches >= 2, "the automation asked for " .. switches .. " slot switches")

-- In whichever slot the automation left the plug-in: Ardour compensates the latency of the
-- oversampling that Oversample reads back, and the plug-in plays, however quietly its settings
-- make it.
local factor = factorOf (common.get (insert, byName, "Oversample"))
assert (common.waitFor (function () return insert:signal_latency () == latencyOf[factor] end),
        "latency " .. insert:signal_latency () .. " with x" .. 2 ^ factor .. " after the automation")
peak = common.peak (track, -150)
print ("peak after the automation", peak)
assert (peak > -150, "the plug-in went silent under the automation: " .. peak .. " dBFS")

-- Back to slot A, the default, and to x4: the plug-in switches slots before it reports a latency,
-- so once Ardour shows x4's latency, which nothing else asked for since the start, slot A is in
-- place and no switch of the automation's can load over the values set next.
common.set (insert, byName, "Preset A/B", 0.0)
common.set (insert, byName, "Oversample", 1.0)
assert (common.waitFor (function () return insert:signal_latency () == oversampled end),
        "latency " .. insert:signal_latency () .. " after x4 was asked for")

-- Back to the defaults, x4 kept, then the values the session stores.
for i = 1, count - 1 do
  if i ~= byName["Oversample"] then ARDOUR.LuaAPI.set_processor_param (insert, i, defaults[i]) end
end
for name, value in pairs (common.stored) do common.set (insert, byName, name, value) end
for name, value in pairs (common.stored) do
  local now = common.get (insert, byName, name)
  assert (math.abs (now - value) < 1e-4, name .. " reads " .. now .. " instead of " .. value)
end
print ("latency saved", insert:signal_latency ())
peak = common.peak (track, -60)
print ("peak saved", peak)
assert (peak > -60, "the plug-in went silent after the automation: " .. peak .. " dBFS")

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("saved")

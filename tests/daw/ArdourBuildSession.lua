-- First half: a new session with one stereo track and the plug-in on it; its parameters, its
-- latency and its sound as Ardour sees them; a stretch of random automation with the engine
-- restarted at other buffer sizes, the plug-in switched off and on and the session saved meanwhile;
-- then known values set and the session saved for the second half to load.

local common = dofile (os.getenv ("LUMORA_DAW_DIR") .. "/ArdourCommon.lua")
local folder = os.getenv ("LUMORA_SESSION")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend ~= nil, "no dummy backend")
backend:set_device_name ("Pink Noise")
assert (create_session (folder, "lumora", 48000) ~= nil, "the session was not created")

local track = Session:new_audio_track (2, 2, nil, 1, "lumora", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
common.listen (track)
local dryPeak = common.peak (track, -40)

local insert = ARDOUR.LuaAPI.new_plugin (Session, "VELKON Lumora", ARDOUR.PluginType.VST3, "")
assert (not insert:isnil (), "Ardour did not find the plug-in")
assert (track:add_processor_by_index (insert, 0, nil, true) == 0, "the plug-in was not inserted")

local byName, count = common.parameters (insert)
print ("parameters", count)
assert (count == 62, "Ardour sees " .. count .. " parameters")

local defaults = {}
for i = 1, count - 1 do defaults[i] = ARDOUR.LuaAPI.get_processor_param (insert, i, true) end

local peak = common.peak (track, -40)
print ("peak with the plug-in at its defaults", peak, "without", dryPeak)
assert (peak > -40 and peak < 0, "the plug-in's output at its defaults peaks at " .. peak .. " dBFS")
assert (insert:signal_latency () == 0, "latency " .. insert:signal_latency () .. " at the defaults")

-- Oversampling adds latency: the plug-in's restart request must reach Ardour each way.
common.set (insert, byName, "Oversample", 1.0)
assert (common.waitFor (function () return insert:signal_latency () > 0 end),
        "Ardour was not told of the oversampler's latency")
local oversampled = insert:signal_latency ()
print ("latency with oversampling", oversampled)
common.set (insert, byName, "Oversample", 0.0)
assert (common.waitFor (function () return insert:signal_latency () == 0 end),
        "Ardour still compensates " .. insert:signal_latency () .. " samples")

math.randomseed (1)
local sizes = { 32, 64, 256, 1024, 2048 }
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
  else
    -- Not the bypass (index 0): a bypassed plug-in hears none of the rest. Nor the A/B slot: the
    -- plug-in switches slots on its message thread, loading the whole slot over whatever was set
    -- meanwhile, and nothing tells the host when it did, so a switch still on its way could undo
    -- the known values set below.
    local index = math.random (1, count - 2)
    if index >= byName["Preset A/B"] then index = index + 1 end
    ARDOUR.LuaAPI.set_processor_param (insert, index, math.random ())
  end
  ARDOUR.LuaAPI.usleep (15000)
end
common.peak (track, -150)

-- Back to the defaults, then the values the session stores.
for i = 1, count - 1 do ARDOUR.LuaAPI.set_processor_param (insert, i, defaults[i]) end
for name, value in pairs (common.stored) do common.set (insert, byName, name, value) end
assert (common.waitFor (function () return insert:signal_latency () == oversampled end),
        "latency " .. insert:signal_latency () .. " after the automation")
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

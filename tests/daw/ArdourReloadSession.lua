-- Second half, in a new process as a user reopening the session: the plug-in comes back with the
-- values and latency it was saved with, and plays.

local common = dofile (os.getenv ("LUMORA_DAW_DIR") .. "/ArdourCommon.lua")
local folder = os.getenv ("LUMORA_SESSION")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("Pink Noise")
assert (load_session (folder, "lumora") ~= nil, "the session did not load")

local track = Session:route_by_name ("lumora")
assert (not track:isnil (), "the track is gone")
local insert = track:nth_plugin (0)
assert (not insert:isnil (), "the plug-in is gone from the track")
common.listen (track)

local byName = common.parameters (insert)
for name, value in pairs (common.stored) do
  local back = common.get (insert, byName, name)
  print ("reloaded", name, value, back)
  assert (math.abs (back - value) < 1e-4, name .. " came back as " .. back .. " instead of " .. value)
end
assert (common.waitFor (function () return insert:signal_latency () > 0 end),
        "the reloaded plug-in reports no latency with oversampling on")
print ("latency reloaded", insert:signal_latency ())
local peak = common.peak (track, -60)
print ("peak reloaded", peak)
assert (peak > -60, "the reloaded plug-in is silent: " .. peak .. " dBFS")
close_session ()
print ("reloaded")

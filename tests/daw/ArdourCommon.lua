-- Shared by the Ardour session scripts: a new session with the plug-in on a stereo track, the
-- plug-in's parameters by name, the values the session stores, and a peak reading of the track.

local common = {}

-- Values that lie on their parameters' grids, so the plug-in stores exactly what was set.
common.stored = {
  ["Mode"] = 1.0,
  ["Oversample"] = 1.0,
  ["Drive (Mic)"] = 0.7,
  ["Analog Expansion"] = 0.6,
  ["Input Trim"] = 0.65,
  ["LF Gain"] = 0.796875,
  ["Clipper Mode"] = 0.0,
  ["M/S Stereo Mode"] = 0.0,
}

function common.parameters (insert)
  local plugin = insert:to_insert ():plugin (0)
  local byName = {}
  for i = 0, plugin:parameter_count () - 1 do
    byName[plugin:parameter_label (i)] = i
  end
  return byName, plugin:parameter_count ()
end

function common.set (insert, byName, name, value)
  assert (byName[name] ~= nil, "no parameter named " .. name)
  ARDOUR.LuaAPI.set_processor_param (insert, byName[name], value)
end

function common.get (insert, byName, name)
  assert (byName[name] ~= nil, "no parameter named " .. name)
  return (ARDOUR.LuaAPI.get_processor_param (insert, byName[name], true))
end

-- Waits until `holds ()` is true: what the plug-in does on its message thread reaches Ardour a
-- moment later, later still on a busy machine. Only a hang takes the minute it gives up after.
function common.waitFor (holds)
  for _ = 1, 1200 do
    if holds () then return true end
    ARDOUR.LuaAPI.usleep (50000)
  end
  return holds ()
end

-- The highest peak on either channel since the call, in dBFS, read once it has passed `floor`:
-- the meter's maximum is cleared, two engine cycles end so that the clearing took effect however
-- the meter defers it, then the maximum is read until it passes the floor (only a hang takes the
-- minute it gives up after). The meter never reads NaN meanwhile.
function common.peak (track, floor)
  local meter = track:peak_meter ()
  meter:reset_max ()
  for _ = 1, 2 do
    local before = AudioEngine:processed_samples ()
    assert (common.waitFor (function () return AudioEngine:processed_samples () > before end),
            "the engine stopped")
  end
  local peak = -math.huge
  common.waitFor (function ()
    peak = -math.huge
    for c = 0, 1 do
      for _, type in ipairs ({ ARDOUR.MeterType.MeterPeak, ARDOUR.MeterType.MeterMaxPeak }) do
        local l = meter:meter_level (c, type)
        assert (l == l, "the meter reads NaN on channel " .. c)
      end
      peak = math.max (peak, meter:meter_level (c, ARDOUR.MeterType.MeterMaxPeak))
    end
    return peak > floor
  end)
  return peak
end

-- The track monitors its input: the dummy backend's noise runs through the plug-in all the time.
function common.listen (track)
  track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
end

-- A new session in `folder` on the dummy backend, which plays pink noise into its one stereo
-- track; the track listens. Returns the backend and the track.
function common.newSession (folder)
  local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
  assert (backend ~= nil, "no dummy backend")
  backend:set_device_name ("Pink Noise")
  assert (create_session (folder, "lumora", 48000) ~= nil, "the session was not created")
  local track = Session:new_audio_track (2, 2, nil, 1, "lumora", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true):front ()
  common.listen (track)
  return backend, track
end

-- The plug-in, first on the track; Ardour finds it through its scanner's index.
function common.insertPlugin (track)
  local insert = ARDOUR.LuaAPI.new_plugin (Session, "VELKON Lumora", ARDOUR.PluginType.VST3, "")
  assert (not insert:isnil (), "Ardour did not find the plug-in")
  assert (track:add_processor_by_index (insert, 0, nil, true) == 0, "the plug-in was not inserted")
  return insert
end

return common

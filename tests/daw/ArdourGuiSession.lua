-- The session that ArdourGuiSizes.sh opens in Ardour's interface: the plug-in at its defaults on
-- a stereo track that plays the dummy backend's noise.

local common = dofile (os.getenv ("LUMORA_DAW_DIR") .. "/ArdourCommon.lua")

local _, track = common.newSession (os.getenv ("LUMORA_SESSION"))
common.insertPlugin (track)
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("saved")

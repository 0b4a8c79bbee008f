-- Builds an Ardour session that plays a stereo file through one plug-in on
-- one stereo track, with the given parameter values, and saves it for
-- ardour7-export. Run by ardour7-lua on the dummy backend:
--   ardour7-lua session.lua DIR NAME INPUT.wav FRAMES TYPE PLUGIN [PARAM=VALUE ...]
-- The session is the file's length (FRAMES, at 44100 Hz), which plays from 0.
-- TYPE is LV2, VST3 or VST2 (as Ardour names them). Exits non-zero with one
-- line on stderr when the plug-in or a parameter is not there.
local dir, name, input, frames, type_name, plugin_name = table.unpack(arg, 1, 6)
local rate = 44100
local superclock_per_frame = 282240000 // rate -- Ardour 7's time unit

local function fail(message)
  io.stderr:write("session.lua: " .. message .. "\n")
  os.exit(1)
end

local plugin_types = { LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3, VST2 = ARDOUR.PluginType.LXVST }
local plugin_type = plugin_types[type_name] or fail("unknown plug-in type " .. tostring(type_name))

AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_sample_rate(rate)
if AudioEngine:start(false) ~= 0 then fail("the dummy backend did not start") end
if not create_session(dir, name, rate) then fail("cannot create the session in " .. dir) end

local track = Session:new_audio_track(2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_name, plugin_type, "")
if proc:isnil() then fail(type_name .. " plug-in \"" .. plugin_name .. "\" not found") end
track:add_processor_by_index(proc, 0, nil, true)

-- Parameters by name, counted among the plug-in's control inputs as
-- set_processor_param counts them.
local plugin = proc:to_insert():plugin(0)
local control_index = {}
local n = 0
for port = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_control(port) and plugin:parameter_is_input(port) then
    local _, descriptor = plugin:get_parameter_descriptor(port, ARDOUR.ParameterDescriptor())
    control_index[descriptor[2].label] = n
    n = n + 1
  end
end
for i = 7, #arg do
  local key, value = arg[i]:match("^(.-)=(.*)$")
  local index = control_index[key] or fail("the plug-in has no parameter \"" .. tostring(key) .. "\"")
  local number = tonumber(value) or fail(arg[i] .. ": not a number")
  if not ARDOUR.LuaAPI.set_processor_param(proc, index, number) then fail("cannot set " .. arg[i]) end
end
-- A VST3 plug-in takes parameter changes in its process call, and saves
-- what it has taken: let a few cycles run before the state is saved. On a
-- loaded machine the cycles can take long; without them the session would
-- be saved at the defaults.
if not ARDOUR.LuaAPI.wait_for_process_callback(8, 120000) then
  fail("the engine ran no process cycles in 120 s; the state was not saved")
end
Session:save_state("", false, false, false, false, false)
close_session()

-- Ardour 7's Lua has no file import without the editor, so the region that
-- plays the file is written into the saved session.
local path = dir .. "/" .. name .. ".ardour"
local file = io.open(path) or fail("cannot read " .. path)
local xml = file:read("a")
file:close()
-- Each edit must find its one place, or this Ardour writes sessions
-- differently and the session would play nothing.
local function replace_once(pattern, replacement, what)
  local count
  xml, count = xml:gsub(pattern, replacement, 1)
  if count ~= 1 then fail(what .. " is not in " .. path) end
end
local next_id = tonumber(xml:match('id%-counter="(%d+)"')) or fail("no id-counter in " .. path)
local playlist_id = xml:match('<Route [^>]-name="Track"[^>]- audio%-playlist="(%d+)"') or fail("no playlist for the track in " .. path)
local source_l, source_r, region, location = next_id, next_id + 1, next_id + 2, next_id + 3
local length = tonumber(frames) * superclock_per_frame
local function source(id, channel)
  return string.format('<Source name="%s" type="audio" flags="" id="%d" captured-for="" take-id="" channel="%d" origin="%s" gain="1"/>',
    "input.wav", id, channel, "input.wav")
end
replace_once('id%-counter="%d+"', 'id-counter="' .. (next_id + 4) .. '"', "the id counter")
replace_once("<Sources/>", "<Sources>" .. source(source_l, 0) .. source(source_r, 1) .. "</Sources>", "an empty source list")
replace_once("<Locations/>", string.format(
  '<Locations><Location id="%d" name="session" start="a0" end="a%d" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>',
  location, length), "an empty location list")
local region_xml = string.format(
  '<Region name="input" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" whole-file="0" import="0" external="1"'
  .. ' sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" valid-transients="0"'
  .. ' start="a0" length="a%d@a0" sync-position="a0" ancestral-start="a0" ancestral-length="a0@a0" stretch="1" shift="1"'
  .. ' layering-index="0" envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0"'
  .. ' scale-amplitude="1" id="%d" type="audio" first-edit="nothing" source-0="%d" source-1="%d"'
  .. ' master-source-0="%d" master-source-1="%d" channels="2"/>',
  length, region, source_l, source_r, source_l, source_r)
replace_once('(<Playlist id="' .. playlist_id .. '"[^>]-)/>', "%1>" .. region_xml .. "</Playlist>", "the track's empty playlist")
local function copy(from, to)
  local src = io.open(from, "rb") or fail("cannot read " .. from)
  local dst = io.open(to, "wb") or fail("cannot write " .. to)
  dst:write(src:read("a"))
  src:close()
  dst:close()
end
copy(input, dir .. "/interchange/" .. name .. "/audiofiles/input.wav")
file = io.open(path, "w") or fail("cannot write " .. path)
file:write(xml)
file:close()

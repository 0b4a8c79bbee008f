-- Prints every plug-in that this Ardour's plug-in manager knows, one a line:
-- its type (LV2, VST3, VST2), a tab, its name, a tab, its file (an LV2
-- plug-in: its URI).
-- Run by ardour7-lua; VST2 and VST3 plug-ins show up only once Ardour's
-- scanners have indexed them.
AudioEngine:set_backend("None (Dummy)", "", "")
if AudioEngine:start(false) ~= 0 then
  io.stderr:write("list-plugins.lua: the dummy backend did not start\n")
  os.exit(1)
end
local names = { LXVST = "VST2" }
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  local type_name = ARDOUR.PluginType.name(p.type)
  local where = type_name == "LV2" and p.unique_id or p.path
  print((names[type_name] or type_name) .. "\t" .. p.name .. "\t" .. where)
end

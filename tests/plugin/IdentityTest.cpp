// What a host sees of a fresh instance: the record, identity strings,
// capability answers and the default answers of the dispatcher.
#include <cstdint>
#include <cstring>
#include <set>

#include "PluginHost.h"
#include "plugin/SolvaneInfo.h"

namespace {

using namespace plugintest;

TEST(Record, AnnouncesTwoInTwoOutTheTablesParametersAndChunks) {
  auto plugin = loadPlugin();
  // loadPlugin() records a failure but still returns null, so each test has to stop here before
  // using the pointer.
  ASSERT_TRUE(plugin);
  const vst::AEffect& e = *plugin->effect();
  EXPECT_EQ(e.magic, 0x56737450);
  // No programs are announced, yet the dispatcher tests below expect the program name "Default"
  // and the program number 0.
  EXPECT_EQ(e.numPrograms, 0);
  EXPECT_EQ(e.numParams, solvane::info::kNumParams);  // six: ParameterTableTest.cpp
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.uniqueID, 0x736c766e);
  // Compares the whole word, 16 + 32 + 4096 = 4144, so an additional flag fails as surely as a
  // missing one.
  EXPECT_EQ(e.flags, (1 << 4) | (1 << 5) | (1 << 12));  // replacing, chunks, double; no editor
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.version, 1);
  EXPECT_EQ(e.realQualities, 0);
  EXPECT_EQ(e.offQualities, 0);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_EQ(e.resvd1, 0);
  EXPECT_EQ(e.resvd2, 0);
  EXPECT_NE(e.object, nullptr);
  EXPECT_EQ(e.user, nullptr);
  for (char c : e.future) EXPECT_EQ(c, 0);
  // These pointers are only checked for presence; a host calls straight through them, so a null
  // would crash it.
  EXPECT_NE(e.dispatcher, nullptr);
  EXPECT_NE(e.process, nullptr);
  EXPECT_NE(e.setParameter, nullptr);
  EXPECT_NE(e.getParameter, nullptr);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_NE(e.processDoubleReplacing, nullptr);
}

TEST(Identity, StringsAndNumbers) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  struct Case {
    vst::VstInt32 opcode;
    // The longest text allowed, not counting the terminator: readText() compares the length
    // without it.
    std::size_t limit;
    const char* text;
  };
  for (const Case& c : {Case{vst::effGetEffectName, 32, "Solvane"}, Case{vst::effGetVendorString, 64, "merrowgate"},
                        Case{vst::effGetProductString, 64, "merrowgate Solvane"}}) {
    // A getter that leaves the buffer alone gives nullopt, which differs from every text, so
    // silence fails here too.
    EXPECT_EQ(readText(*plugin, c.opcode, 0, c.limit), c.text);
    char buffer[80] = {};
    // Dispatched a second time because readText() drops the return value. The buffer of 80 bytes
    // holds the largest limit, 64, and its terminator.
    EXPECT_EQ(plugin->dispatch(c.opcode, 0, 0, buffer), 1) << c.opcode;
  }
  EXPECT_EQ(plugin->dispatch(vst::effGetVendorVersion), 1000);
  EXPECT_EQ(plugin->dispatch(vst::effGetPlugCategory), 1);
  EXPECT_EQ(plugin->dispatch(vst::effGetVstVersion), 2400);
  EXPECT_EQ(plugin->dispatch(vst::effGetTailSize), 0);
  EXPECT_EQ(plugin->dispatch(vst::effGetProgram), 0);
}

// The whole string has to match, including case: a missing last letter, a trailing space or an
// empty text all count as no. The answer for no is -1, because 0 would leave the host undecided.
TEST(Identity, CanDoAnswersYesOrNoNeverUndecided) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  struct Case {
    const char* text;
    vst::VstIntPtr answer;
  };
  for (const Case& c : {Case{"plugAsSend", 1}, Case{"plugAsChannelInsert", 1}, Case{"x2in2out", 1},
                        Case{"plugassend", -1}, Case{"2in2out", -1}, Case{"", -1}, Case{"receiveVstMidiEvent", -1},
                        Case{"plugAsSen", -1}, Case{"plugAsSend ", -1}, Case{"sendVstMidiEvent", -1}}) {
    std::string text = c.text;  // hosts hand in writable buffers
    EXPECT_EQ(plugin->dispatch(vst::effCanDo, 0, 0, text.data()), c.answer) << '"' << c.text << '"';
  }
  // A null question is a plain no, unlike the text opcodes in the next test, which answer 0 to a
  // null pointer.
  EXPECT_EQ(plugin->dispatch(vst::effCanDo, 0, 0, nullptr), -1);
}

TEST(Dispatcher, NullTextPointersAreRefusedWithoutHarm) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  for (vst::VstInt32 opcode : {vst::effSetProgramName, vst::effGetProgramName, vst::effGetParamLabel,
                               vst::effGetParamDisplay, vst::effGetParamName, vst::effGetChunk, vst::effSetChunk,
                               vst::effGetEffectName, vst::effGetVendorString, vst::effGetProductString})
    EXPECT_EQ(plugin->dispatch(opcode, 0, 24, nullptr), 0) << opcode;
  // Read after effSetProgramName was sent a null pointer, so this also shows that the refused call
  // left the name as it was.
  EXPECT_EQ(readText(*plugin, vst::effGetProgramName, 0, 24), "Default");
}

TEST(Dispatcher, OpcodesWithoutMeaningHereAnswerZeroAndWriteNothing) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  // Opcodes with answers or texts of their own, checked elsewhere, and effClose.
  const std::set<vst::VstInt32> meaningful = {vst::effClose,
                                              vst::effSetProgramName,
                                              vst::effGetProgramName,
                                              vst::effGetParamLabel,
                                              vst::effGetParamDisplay,
                                              vst::effGetParamName,
                                              vst::effGetChunk,
                                              vst::effSetChunk,
                                              vst::effCanBeAutomated,
                                              vst::effGetPlugCategory,
                                              vst::effGetEffectName,
                                              vst::effGetVendorString,
                                              vst::effGetProductString,
                                              vst::effGetVendorVersion,
                                              vst::effCanDo,
                                              vst::effGetVstVersion};
  // One instance takes the whole sweep of 94 numbers, negative ones included, so each opcode also
  // meets whatever state the earlier ones left. effClose is skipped because it would delete the
  // effect in the middle of the loop.
  for (vst::VstInt32 opcode = -3; opcode <= 90; ++opcode) {
    if (meaningful.count(opcode)) continue;
    // A new zeroed buffer for each opcode ties a write to the opcode that made it. Only bytes
    // other than zero can show. The alignment suits opcodes through which a plug-in might store a
    // pointer or a structure.
    alignas(8) unsigned char buffer[512] = {};
    EXPECT_EQ(plugin->dispatch(opcode, 0, 0, buffer, 0.0f), 0) << opcode;
    // ASSERT ends the test at the first changed byte instead of reporting up to 512 of them.
    for (unsigned char b : buffer) ASSERT_EQ(b, 0) << "opcode " << opcode << " wrote into the host's buffer";
  }
  EXPECT_EQ(plugin->dispatch(vst::effGetVstVersion), 2400);  // still alive and well
}

TEST(Dispatcher, ParametersCanBeAutomatedWithinRange) {
  auto plugin = loadPlugin();
  ASSERT_TRUE(plugin);
  const vst::VstInt32 count = solvane::info::kNumParams;
  for (vst::VstInt32 index = 0; index < count; ++index) EXPECT_EQ(plugin->dispatch(vst::effCanBeAutomated, index), 1);
  // The count itself is the first index past the table: with six parameters, index 5 answers 1 and
  // index 6 answers 0. The values -1 and INT32_MAX catch a range check that leaves out one of its
  // ends.
  for (vst::VstInt32 index : {-1, count, INT32_MAX}) EXPECT_EQ(plugin->dispatch(vst::effCanBeAutomated, index), 0);
}

}  // namespace

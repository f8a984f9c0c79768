/*
 * Turns the high scores, the maintenance state and the settings into their data-file text and
 * back. Each writer puts one item on each CR LF line through DataLine, and each parser reads the
 * same items in the same order with an ItemReader, so a file's writer and parser must change
 * together. A parser throws the reader's RunError when items run short or a number is unusable;
 * that error carries the given location and the file's name.
 */
#include "game/data_files.h"

#include "game/data_items.h"
#include "game/number_text.h"

namespace fizzora {

std::string HighScoresFileText(const HighScores& high) {
  // TextItem quotes each name and date, turning a double quote into an apostrophe.
  return DataLine({TextItem(high.HighName)}) + DataLine({MoneyItemText(high.HighScore)}) +
         DataLine({TextItem(high.HighDate)}) + DataLine({TextItem(high.MonthName)}) +
         DataLine({MoneyItemText(high.MonthScore)});
}

HighScores ParseHighScores(const std::string& content, int location) {
  ItemReader reader(content, kHighScoresFileName, location);
  HighScores high;
  high.HighName = reader.ReadText();
  high.HighScore = reader.ReadMoney();
  high.HighDate = reader.ReadText();
  high.MonthName = reader.ReadText();
  high.MonthScore = reader.ReadMoney();
  return high;
}

HighScores InitialHighScores(const LocalTime& today) {
  return HighScores{"Nobody", Money(), DateMmDdYyyy(today), "Nobody", Money()};
}

std::string MaintFileText(const MaintState& maint) {
  return DataLine({TextItem(maint.MaintDate)}) + DataLine({FloatItemText(maint.MaintMonth)});
}

MaintState ParseMaint(const std::string& content, int location) {
  ItemReader reader(content, kMaintFileName, location);
  MaintState maint;
  maint.MaintDate = reader.ReadText();
  maint.MaintMonth = reader.ReadFloat();
  return maint;
}

std::string SettingsFileText(const GameSettings& settings) {
  return DataLine({FloatItemText(settings.GameDaysPerPlay)}) +
         DataLine({FloatItemText(settings.PlaysPerDay)});
}

GameSettings ParseSettings(const std::string& content, int location) {
  ItemReader reader(content, kSettingsFileName, location);
  GameSettings settings;
  settings.GameDaysPerPlay = reader.ReadFloat();
  settings.PlaysPerDay = reader.ReadFloat();
  return settings;
}

}  // namespace fizzora

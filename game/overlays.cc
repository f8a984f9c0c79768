#include "game/overlays.h"

#include "os/files.h"
#include "game/number_text.h"
#include "rip/rip_text.h"

namespace fizzora {

std::string OverlayFileName(int node) { return "FNAME" + std::to_string(node) + ".rip"; }

std::vector<std::string> ResetOverlay() { return {"!|*|#|#|#"}; }

std::vector<std::string> MainScreenOverlay(float daysLeft, Money money, Money costPerGlass) {
  // The blank after the cost is part of its text command; the scene was drawn around it.
  return {
      "!|c0E|Y00000100|@4G2G " + RipText(BareNumberText(daysLeft)),
      "!|@3C20 " + RipText(FormatMoney(money)),
      "!|@5U2W " + RipText(FormatMoney(costPerGlass)) + " |#|#|#",
  };
}

std::vector<std::string> WeatherOverlay(float temperature, float rainChance) {
  return {
      "!|c01|Y00000100|@9Q40" + RipText(BareNumberText(temperature)),
      "!|@824G " + RipText(BareNumberText(rainChance)) + "%|#|#|#",
  };
}

std::vector<std::string> GlassesOverlay(Money maxGlasses) {
  return {"!|c0B|Y00000100|@6E34 " + RipText(BareNumberText(maxGlasses)) + "|#|#|#"};
}

std::vector<std::string> ProfitOverlay(Money glassesMade, Money glassesSold, Money expense,
                                       Money totalSales, Money profit) {
  return {
      "!|@0K20Glasses Made: " + RipText(BareNumberText(glassesMade)),
      "!|@0K3CGlasses Sold: " + RipText(BareNumberText(glassesSold)),
      "!|@0K4OYour Cost: " + RipText(FormatMoney(expense)),
      "!|@0K60Total Sales: " + RipText(FormatMoney(totalSales)),
      "!|@0K7CProfit: " + RipText(FormatMoney(profit)),
      "!|#|#|#",
  };
}

std::vector<std::string> HighScoreOverlay(const HighScores& high) {
  return {
      "!|c0D|Y00000100|@CS2G" + RipText(high.HighName),
      "!|@CS2W" + RipText(FormatMoney(high.HighScore)),
      "!|@CS3C" + RipText(high.HighDate),
      "!|@CS4O" + RipText(high.MonthName),
      "!|@CS54" + RipText(FormatMoney(high.MonthScore)) + "|#|#|#",
  };
}

std::string OverlayBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

void WriteOverlayFile(const std::string& path, const std::vector<std::string>& lines) {
  // Replaced whole even though no other node reads this file: a full disk must not leave a
  // half-written overlay for the next TypeTextFile to send. It is written again for every screen,
  // so it is not flushed to disk.
  ReplaceScratchFile(path, OverlayBytes(lines), kOverlayWriteLocation);
}

void WriteOverlay(DoorApi& door, const std::string& path, const std::vector<std::string>& lines) {
  WriteOverlayFile(path, lines);
  door.TypeTextFile(path);
}

}  // namespace fizzora

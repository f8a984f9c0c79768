// The game's one source of chance: uniform numbers in [0, 1). The door seeds it from the clock;
// tests hand the game a fixed sequence so every roll of a run is known.
#ifndef FIZZORA_GAME_RANDOM_SOURCE_H_
#define FIZZORA_GAME_RANDOM_SOURCE_H_

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace fizzora {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual double Next() = 0;  // uniform in [0, 1)
  // A roll of 1 to n: the random number times n, plus 1, rounded down.
  int Roll(int n) { return static_cast<int>(Next() * n) + 1; }
};

class SeededRandom : public RandomSource {
 public:
  explicit SeededRandom(uint64_t seed) : engine_(seed) {}
  double Next() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

 private:
  std::mt19937_64 engine_;
};

// Hands out the given numbers in order; running out is a test fault.
class SequenceRandom : public RandomSource {
 public:
  explicit SequenceRandom(std::vector<double> values) : values_(std::move(values)) {}
  double Next() override {
    if (next_ >= values_.size()) throw std::logic_error("SequenceRandom: no numbers left");
    return values_[next_++];
  }
  size_t Used() const { return next_; }

 private:
  std::vector<double> values_;
  size_t next_ = 0;
};

}  // namespace fizzora

#endif  // FIZZORA_GAME_RANDOM_SOURCE_H_

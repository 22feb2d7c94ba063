// Makes the result sounds at build time, so the sources hold no recording: a rising
// two-tone chime (successfully.wav) and a low double buzz (error.wav), each well under a
// second, at a gentle level, fading in and out. 16-bit PCM, mono, 44.1 kHz.
//
// Usage: pellwyn_make_sounds FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr double Pi = 3.14159265358979323846;

using TSamples = std::vector<double>;

int Frames(double seconds) { return int(std::lround(seconds * Rate)); }

// A raised-cosine ramp from 0 to 1 over `length` frames.
double Ramp(int frame, int length) {
  if (frame >= length) return 1.0;
  return 0.5 - 0.5 * std::cos(Pi * frame / length);
}

// One struck note: a few partials, a short attack, an exponential decay and a short
// release, so that a note cut off ends without a click.
void AddBell(TSamples& out, double start, double length, double frequency) {
  const int first = Frames(start), count = Frames(length), attack = Frames(0.008), release = Frames(0.03);
  const double partials[][2] = {{1.0, 1.0}, {2.0, 0.28}, {3.0, 0.08}};
  for (int i = 0; i < count && first + i < int(out.size()); ++i) {
    const double t = double(i) / Rate;
    double wave = 0;
    for (const auto& p : partials) wave += p[1] * std::sin(2 * Pi * frequency * p[0] * t);
    out[first + i] += wave * Ramp(i, attack) * Ramp(count - 1 - i, release) * std::exp(-t / 0.16);
  }
}

// One burst of a soft square wave (its first odd harmonics), faded in and out.
void AddBuzz(TSamples& out, double start, double length, double frequency) {
  const int first = Frames(start), count = Frames(length), fade = Frames(0.012);
  for (int i = 0; i < count && first + i < int(out.size()); ++i) {
    const double t = double(i) / Rate;
    double wave = 0;
    for (int k = 1; k <= 9; k += 2) wave += std::sin(2 * Pi * frequency * k * t) / k;
    out[first + i] += wave * Ramp(i, fade) * Ramp(count - 1 - i, fade);
  }
}

// Scales to the peak, fades the ends, and makes 16-bit samples.
std::vector<int16_t> Finish(TSamples samples, double peak) {
  double loudest = 0;
  for (double s : samples) loudest = std::max(loudest, std::fabs(s));
  const int fadeIn = Frames(0.004), fadeOut = Frames(0.06);
  const int n = int(samples.size());
  std::vector<int16_t> pcm(samples.size());
  for (int i = 0; i < n; ++i) {
    const double s = samples[i] / loudest * peak * Ramp(i, fadeIn) * Ramp(n - 1 - i, fadeOut);
    pcm[i] = int16_t(std::lround(std::clamp(s, -1.0, 1.0) * 32767));
  }
  return pcm;
}

void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xff);
  out += char((v >> 8) & 0xff);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

bool WriteWave(const std::string& path, const std::vector<int16_t>& pcm) {
  const uint32_t dataBytes = uint32_t(pcm.size() * 2);
  std::string file = "RIFF";
  Put32(file, 36 + dataBytes);
  file += "WAVEfmt ";
  Put32(file, 16);        // format chunk size
  Put16(file, 1);         // PCM
  Put16(file, 1);         // mono
  Put32(file, Rate);
  Put32(file, Rate * 2);  // bytes per second
  Put16(file, 2);         // bytes per frame
  Put16(file, 16);        // bits per sample
  file += "data";
  Put32(file, dataBytes);
  for (int16_t s : pcm) Put16(file, uint16_t(s));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), std::streamsize(file.size()));
  out.close();
  return bool(out);
}

TSamples Chime() {
  TSamples s(Frames(0.62));
  AddBell(s, 0.00, 0.40, 659.26);  // E5
  AddBell(s, 0.15, 0.47, 880.00);  // then A5, a fourth above
  return s;
}

TSamples Buzz() {
  TSamples s(Frames(0.42));
  AddBuzz(s, 0.00, 0.15, 130.81);  // C3, twice
  AddBuzz(s, 0.22, 0.15, 130.81);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = WriteWave(folder + "/successfully.wav", Finish(Chime(), 0.30));
  ok = WriteWave(folder + "/error.wav", Finish(Buzz(), 0.16)) && ok;
  if (!ok) std::fprintf(stderr, "%s: cannot write the sounds in %s\n", argv[0], folder.c_str());
  return ok ? 0 : 1;
}

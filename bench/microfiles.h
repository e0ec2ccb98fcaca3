// Scratch Header Array files for the micro benchmarks, written by the project's writer.
#ifndef TABULOR_BENCH_MICROFILES_H_
#define TABULOR_BENCH_MICROFILES_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "har/harmodel.h"
#include "support/newdim.h"
#include "writer/harwriter.h"
#include "writer/recwriter.h"

namespace tabulor::bench {

// A file in the temporary folder, written by Write (New Fujitsu framing, streamed to disk) and
// removed when the object goes.
class TScratchFile {
 public:
  explicit TScratchFile(const std::function<void(writer::THarWriter&)>& Write) {
    static std::atomic<uint32_t> Counter{0};
    static const uint32_t Salt = std::random_device{}();
    Name_ = (std::filesystem::temp_directory_path() /
             ("tabulor_micro_" + std::to_string(Salt) + "_" + std::to_string(Counter++)))
                .string();
    writer::TRecWriter Out(writer::TFraming::Fujitsu, Name_);
    writer::THarWriter H(Out);
    Write(H);
    std::string ErrMsg;
    if (!Out.Finish(ErrMsg))
      std::fprintf(stderr, "cannot write %s: %s\n", Name_.c_str(), ErrMsg.c_str());
  }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;
  ~TScratchFile() {
    std::error_code Ec;
    std::filesystem::remove(Name_, Ec);
  }
  [[nodiscard]] const std::string& Name() const { return Name_; }

 private:
  std::string Name_;
};

// A real header of these sizes, dimension 1 first.
inline THeadRecz ArrayHeader(const char* Type, const char* Storage,
                             const std::vector<int32_t>& Sizes) {
  THeadRecz H;
  H.HeadType = Type;
  H.StorageMethod = Storage;
  H.Dims = OnesDims7();
  for (size_t K = 0; K < Sizes.size(); ++K) H.Dims[7 - K] = Sizes[K];
  H.NDim = static_cast<int32_t>(Sizes.size());
  return H;
}

// Realistic values: mostly distinct, about one in ten zero.
inline double FlowValue(int64_t I) {
  if (I % 10 == 3) return 0.0;
  return static_cast<double>((I * 2654435761LL) % 100003) / 100.0 + 0.01;
}

}  // namespace tabulor::bench

#endif  // TABULOR_BENCH_MICROFILES_H_

#pragma once
// The erase of the recorder's medium, through one hold on the recorder.
class TDiscErase;
class TDiscRecorder;

class TEraseJob {
 public:
  // erase reports its progress through its OnUpdate.
  TEraseJob(TDiscRecorder& recorder, TDiscErase& erase) : FRecorder(recorder), FErase(erase) {}
  // Quick or full; raises what the erase raised.
  void Run(bool full);

 private:
  TDiscRecorder& FRecorder;
  TDiscErase& FErase;
};

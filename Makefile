# The front door. `make demo` and `make test` set up, build and run everything.
RUBY      ?= ruby
BUILD     ?= build
ASAN      ?= build-asan
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
SO        := lib/tavor_kadro_core.so
RUBYTEST  := $(RUBY) -Ilib -Itest test/run.rb
# Each test file in an interpreter of its own (a small heap makes GC.stress cheaper).
RUBYEACH  := $(RUBY) -Ilib -Itest test/each.rb

.PHONY: all bootstrap build demo test test-ruby test-gc test-cpp stress test-stress test-compact test-ruby33 asan-test bench fuzz leakcheck clean \
        windows test-windows clang test-clang arm64 arm64-clang test-arm64 answers

all: build

bootstrap:
	@tools/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(RUBY) -Ilib examples/demo.rb

# The whole suite, a GC.stress sample, the C++ tests: about a minute.
test: build test-ruby test-gc test-cpp

test-ruby:
	$(RUBYTEST)

# The suite again (loops shortened) with GC.stress on only while a library
# function runs, with the Ruby it calls back: young collections at every
# allocation, full ones on the first call of each function and every fourth.
test-gc:
	GC_STRESS=calls $(RUBYEACH)

# The long collector checks, run by CI: GC.stress around every whole test,
# then compaction verified and done at every full collection inside calls.
stress: build test-stress test-compact

test-stress:
	GC_STRESS=1 $(RUBYEACH)

test-compact:
	GC_COMPACT=1 GC_STRESS=calls $(RUBYEACH)

test-cpp:
	@if [ -x $(BUILD)/kadro_cpp_tests ]; then $(BUILD)/kadro_cpp_tests --gtest_brief=1; fi

# Ruby 3.3, built once from Debian 13's source and cached outside the checkout
# (tools/ruby33/build): the library built against it (what CMake found of an
# earlier Ruby forgotten), then the whole suite, the GC.stress sample and the
# compaction pass.
R33       ?= build-ruby33
test-ruby33: bootstrap
	@r=$$(tools/ruby33/build) && \
	cmake -S . -B $(R33) -U "Ruby_*" -DRuby_EXECUTABLE=$$r/bin/ruby -DKADRO_LIB_DIR=$(CURDIR)/$(R33)/lib \
	  -DKADRO_CPP_TESTS=OFF -DKADRO_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null && \
	cmake --build $(R33) -j $(JOBS) && \
	set -x && \
	$$r/bin/ruby -I$(R33)/lib -Ilib -Itest test/run.rb && \
	GC_STRESS=calls $$r/bin/ruby -I$(R33)/lib -Ilib -Itest test/each.rb && \
	GC_COMPACT=1 GC_STRESS=calls $$r/bin/ruby -I$(R33)/lib -Ilib -Itest test/each.rb

# The whole suite against the AddressSanitizer/UBSan build.
asan-test: bootstrap
	@cmake -S . -B $(ASAN) -DKADRO_SANITIZE=ON -DKADRO_LIB_DIR=$(CURDIR)/$(ASAN)/lib -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	tools/asan-ruby test/run.rb
	@if [ -x $(ASAN)/kadro_cpp_tests ]; then $(ASAN)/kadro_cpp_tests --gtest_brief=1; fi

bench: build
	$(RUBY) -Ilib bench/run.rb

# The fuzz test at length: FUZZ_ROUNDS calls per function (FUZZ_SEED to vary).
FUZZ_ROUNDS ?= 20000
fuzz: build
	FUZZ_ROUNDS=$(FUZZ_ROUNDS) $(RUBYTEST) test/ruby/fuzz_test.rb
	GC_STRESS=1 FUZZ_ROUNDS=$$(( $(FUZZ_ROUNDS) / 200 )) $(RUBYTEST) test/ruby/fuzz_test.rb

# Every raising or failing path 100 000 times; resident memory must stay flat.
leakcheck: build
	$(RUBY) -Ilib tools/leakcheck.rb

# Windows x64: cross-built with MinGW-w64 against a Windows Ruby built from
# Debian's source (tools/win64/build-ruby, cached), run under Wine.
WIN_BUILD ?= build-win64
WINE      := tools/win64/wine
windows:
	@tools/win64/setup
	@ruby_prefix=$$(tools/win64/build-ruby) && \
	  cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	    -DKADRO_WIN_RUBY="$$ruby_prefix" -DKADRO_LIB_DIR=$(CURDIR)/$(WIN_BUILD)/lib \
	    -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

# The C++ tests as a Windows program, then the whole suite in the Windows
# Ruby, both under Wine (the GC.stress pass stays on Linux); the library's
# code disassembled on the build machine first (no fused multiply-add).
test-windows: windows
	tools/fused-ops $(WIN_BUILD)/lib/tavor_kadro_core.so
	$(WINE) $(WIN_BUILD)/kadro_cpp_tests.exe --gtest_brief=1
	@ruby_prefix=$$(tools/win64/build-ruby) && \
	  env -u RUBYOPT -u RUBYLIB $(WINE) "$$ruby_prefix/bin/ruby.exe" -I$(WIN_BUILD)/lib -Ilib -Itest test/run.rb

# clang++ with LLVM's libc++ on this machine (the compiler and C++ library of
# Apple's toolchain), warnings as errors as in every build; GoogleTest built
# from its sources with libc++.
CLANG_BUILD ?= build-clang
clang:
	@tools/bootstrap clang lld libc++-dev libc++abi-dev
	@cmake -S . -B $(CLANG_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/clang-libcxx.cmake \
	  -DKADRO_LIB_DIR=$(CURDIR)/$(CLANG_BUILD)/lib -DKADRO_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)

# The C++ tests, then the whole suite, against the clang build.
test-clang: clang
	$(CLANG_BUILD)/kadro_cpp_tests --gtest_brief=1
	$(RUBY) -I$(CLANG_BUILD)/lib -Ilib -Itest test/run.rb

# Linux arm64 (the processor of Apple-silicon Macs): cross-built against an
# arm64 Debian 12 sysroot (tools/arm64/sysroot, made once and cached), with
# GCC (make arm64: build-arm64/lib/tavor_kadro_core.so) and with clang and
# libc++ (make arm64-clang), run under qemu-aarch64.
ARM64_BUILD       ?= build-arm64
ARM64_CLANG_BUILD ?= build-arm64-clang
# $(call arm64-build,FOLDER,COMPILER)
define arm64-build
	@export KADRO_ARM64_SYSROOT=$$(tools/arm64/sysroot) && \
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	  -DKADRO_ARM64_SYSROOT="$$KADRO_ARM64_SYSROOT" -DKADRO_ARM64_COMPILER=$(2) \
	  -DRuby_EXECUTABLE=$(CURDIR)/tools/arm64/ruby -DKADRO_LIB_DIR=$(CURDIR)/$(1)/lib \
	  -DKADRO_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(1) -j $(JOBS)
endef
arm64: bootstrap
	$(call arm64-build,$(ARM64_BUILD),gcc)
arm64-clang: bootstrap
	@tools/bootstrap clang lld
	$(call arm64-build,$(ARM64_CLANG_BUILD),clang)

# For each arm64 build, the C++ tests and then the whole suite in one
# emulated interpreter (start-up under emulation costs a second or two; the
# GC.stress passes stay on x86-64).
test-arm64: arm64 arm64-clang
	@export KADRO_ARM64_SYSROOT=$$(tools/arm64/sysroot) && set -x && \
	tools/arm64/run $(ARM64_BUILD)/kadro_cpp_tests --gtest_brief=1 && \
	tools/arm64/ruby -I$(ARM64_BUILD)/lib -Ilib -Itest test/run.rb && \
	tools/arm64/run $(ARM64_CLANG_BUILD)/kadro_cpp_tests --gtest_brief=1 && \
	tools/arm64/ruby -I$(ARM64_CLANG_BUILD)/lib -Ilib -Itest test/run.rb

# Writes the public answers file (test/fixtures/answers.txt) again from this
# build, after a deliberate change of answers.
answers: build
	RUBY="$(RUBY)" tools/answers

clean:
	rm -rf $(BUILD) $(ASAN) $(R33) $(WIN_BUILD) $(CLANG_BUILD) $(ARM64_BUILD) $(ARM64_CLANG_BUILD) $(SO) demo-out

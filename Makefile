# The front door. `make demo` and `make test` set up, build and run everything.
RUBY      ?= ruby
BUILD     ?= build
ASAN      ?= build-asan
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
SO        := lib/tavor_kadro_core.so
RUBYTEST  := $(RUBY) -Ilib -Itest test/run.rb
# Each test file in an interpreter of its own (a small heap makes GC.stress cheaper).
RUBYEACH  := $(RUBY) -Ilib -Itest test/each.rb
# The SDK of the host's own Ruby 3.2 (headers, Windows import library); an
# extension author points this at their own copy of the host's SDK.
HOST_RUBY_SDK ?= ../shared/host-ruby-3.2

.PHONY: all bootstrap build demo test test-ruby test-gc test-cpp stress test-stress test-compact ruby33 test-ruby33 asan-test bench fuzz leakcheck clean check-numeric \
        windows test-windows windows-host clang test-clang arm64 arm64-clang test-arm64 answers check-numeric-march figures \
        dist test-dist dist-repro macos test-zig zig-x86_64 zig-arm64

# Safe under `make -j`: every target that runs tests depends on the build it
# tests, so no test runs against a library still being linked.

# $(call cmake-build,FOLDER): builds a CMake folder. Under `make -jN` its
# compiler jobs share make's N (the recipe line must start with `+` to hand
# make's job slots down); otherwise JOBS of them.
cmake-build = cmake --build $(1) $$(case " $$MAKEFLAGS" in *" -j"*) ;; *) echo -j $(JOBS) ;; esac)

# $(call need-program,PATH): fails the target, saying why, when a program it
# runs was not built, instead of passing without running it.
need-program = @test -x $(1) || { echo "$@: $(1) was not built (its build folder configured without it?)" >&2; exit 1; }

all: build

bootstrap:
	@tools/bootstrap

# The C++ tests are switched on every time: CMake keeps an earlier
# KADRO_CPP_TESTS=OFF in the folder, and `make test` runs them.
build: bootstrap
	@cmake -S . -B $(BUILD) -DKADRO_CPP_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	+@$(call cmake-build,$(BUILD))

demo: build
	$(RUBY) -Ilib examples/demo.rb

# The whole suite, a GC.stress sample, the C++ tests: about a minute.
test: test-ruby test-gc test-cpp

test-ruby: build
	$(RUBYTEST)

# The suite again (loops shortened) with GC.stress on only while a library
# function runs, with the Ruby it calls back: young collections at every
# allocation, full ones on the first call of each function and every fourth.
test-gc: build
	GC_STRESS=calls $(RUBYEACH)

# The long collector checks, run by CI: GC.stress around every whole test,
# then compaction verified and done at every full collection inside calls.
stress: test-stress test-compact

test-stress: build
	GC_STRESS=1 $(RUBYEACH)

test-compact: build
	GC_COMPACT=1 GC_STRESS=calls $(RUBYEACH)

# The C++ tests, then the Mac's signature backend against its stand-in.
test-cpp: build
	$(call need-program,$(BUILD)/kadro_cpp_tests)
	$(call need-program,$(BUILD)/kadro_security_tests)
	$(BUILD)/kadro_cpp_tests --gtest_brief=1
	$(BUILD)/kadro_security_tests --gtest_brief=1

# Ruby 3.3, built once from Debian 13's source and cached outside the checkout
# (tools/ruby33/build): the library built against it (what CMake found of an
# earlier Ruby forgotten), then the whole suite, the GC.stress sample and the
# compaction pass.
R33       ?= build-ruby33
ruby33: bootstrap
	@r=$$(tools/ruby33/build) && \
	cmake -S . -B $(R33) -U "Ruby_*" -DRuby_EXECUTABLE=$$r/bin/ruby -DKADRO_LIB_DIR=$(CURDIR)/$(R33)/lib \
	  -DKADRO_CPP_TESTS=OFF -DKADRO_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	+@$(call cmake-build,$(R33))

test-ruby33: ruby33
	@r=$$(tools/ruby33/build) && \
	set -x && \
	$$r/bin/ruby -I$(R33)/lib -Ilib -Itest test/run.rb && \
	GC_STRESS=calls $$r/bin/ruby -I$(R33)/lib -Ilib -Itest test/each.rb && \
	GC_COMPACT=1 GC_STRESS=calls $$r/bin/ruby -I$(R33)/lib -Ilib -Itest test/each.rb

# The whole suite against the AddressSanitizer/UBSan build.
asan-test: bootstrap
	@cmake -S . -B $(ASAN) -DKADRO_SANITIZE=ON -DKADRO_LIB_DIR=$(CURDIR)/$(ASAN)/lib -DKADRO_CPP_TESTS=ON \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	+@$(call cmake-build,$(ASAN))
	tools/asan-ruby test/run.rb
	$(call need-program,$(ASAN)/kadro_cpp_tests)
	$(call need-program,$(ASAN)/kadro_security_tests)
	$(ASAN)/kadro_cpp_tests --gtest_brief=1
	$(ASAN)/kadro_security_tests --gtest_brief=1

bench: build
	$(RUBY) -Ilib bench/run.rb
	@bench/numeric/run
	@RUBY="$(RUBY)" bench/guard/run

# The elementary functions against MPFR: every hard case of the published
# lists (WORST_CASES, default ../shared/numeric-worst-cases), the special
# values, the method boundaries and 100 000 random arguments per range.
WORST_CASES ?= ../shared/numeric-worst-cases
check-numeric:
	tools/check-numeric/run 100000 all $(WORST_CASES)

# src/numeric built as a packager might, without the project's flags: GCC and
# clang at -O2 -march=x86-64-v3, and with -funsafe-math-optimizations or
# -freciprocal-math -fno-signed-zeros. No fused multiply-add may appear, and
# every answer must be MPFR's (the hard cases, special values, boundaries and
# 20 000 random arguments per range), or the build must stop at the guard's
# #error (GCC with those flags).
check-numeric-march:
	tools/check-numeric/march 20000 $(WORST_CASES)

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
	    -DKADRO_CPP_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	+@$(call cmake-build,$(WIN_BUILD))

# The C++ tests as a Windows program, then the whole suite in the Windows
# Ruby, both under Wine (the GC.stress pass stays on Linux); the library's
# code disassembled on the build machine first (no fused multiply-add).
test-windows: windows
	$(call need-program,$(WIN_BUILD)/kadro_cpp_tests.exe)
	tools/fused-ops $(WIN_BUILD)/lib/tavor_kadro_core.so
	$(WINE) $(WIN_BUILD)/kadro_cpp_tests.exe --gtest_brief=1
	@ruby_prefix=$$(tools/win64/build-ruby) && \
	  env -u RUBYOPT -u RUBYLIB $(WINE) "$$ruby_prefix/bin/ruby.exe" -I$(WIN_BUILD)/lib -Ilib -Itest test/run.rb

# Windows x64 for the host's own Ruby 3.2 (made by its vendor with MSVC:
# x64-mswin64_140, x64-ucrt-ruby320.dll): the same CMake project and MinGW-w64
# toolchain as `make windows`, against the headers and import library of
# HOST_RUBY_SDK (cmake/windows-host-ruby.cmake). No interpreter here loads the
# file, so it is checked as a file (test/windows_host/dll_test.rb), against a
# second build of the same sources seen from another folder; once it passes,
# its digest is kept beside it for `make test-dist`.
WINHOST_BUILD ?= build-windows-host
WINHOST_AGAIN := $(WINHOST_BUILD)/again
WINHOST_SO    := $(WINHOST_BUILD)/lib/tavor_kadro_core.so
# $(call cmake-build-winhost,SOURCE FOLDER,BUILD FOLDER)
define cmake-build-winhost
	@cmake -S $(1) -B $(2) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DKADRO_HOST_RUBY_SDK=$(abspath $(HOST_RUBY_SDK)) -DKADRO_LIB_DIR=$(abspath $(2))/lib \
	  -DKADRO_CPP_TESTS=OFF -DKADRO_TEST_EXT=OFF -DKADRO_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	+@$(call cmake-build,$(2))
endef
windows-host: bootstrap
	@tools/bootstrap g++-mingw-w64-x86-64-posix
	@rm -f $(WINHOST_SO).checked
	$(call cmake-build-winhost,$(CURDIR),$(WINHOST_BUILD))
	@mkdir -p $(WINHOST_AGAIN) && ln -sfn $(CURDIR) $(WINHOST_AGAIN)/the-sources-seen-from-elsewhere
	$(call cmake-build-winhost,$(abspath $(WINHOST_AGAIN))/the-sources-seen-from-elsewhere,$(WINHOST_AGAIN)/build)
	KADRO_WINDOWS_HOST_BUILD=$(WINHOST_BUILD) KADRO_WINDOWS_HOST_AGAIN=$(WINHOST_AGAIN)/build \
	  KADRO_HOST_RUBY_SDK=$(abspath $(HOST_RUBY_SDK)) $(RUBY) -Itest test/windows_host/dll_test.rb
	@sha256sum $(WINHOST_SO) > $(WINHOST_SO).checked

# clang++ with LLVM's libc++ on this machine (the compiler and C++ library of
# Apple's toolchain), warnings as errors as in every build; GoogleTest built
# from its sources with libc++.
CLANG_BUILD ?= build-clang
clang:
	@tools/bootstrap clang lld libc++-dev libc++abi-dev
	@cmake -S . -B $(CLANG_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/clang-libcxx.cmake \
	  -DKADRO_LIB_DIR=$(CURDIR)/$(CLANG_BUILD)/lib -DKADRO_CPP_TESTS=ON -DKADRO_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	+@$(call cmake-build,$(CLANG_BUILD))

# The C++ tests, then the whole suite, against the clang build.
test-clang: clang
	$(call need-program,$(CLANG_BUILD)/kadro_cpp_tests)
	$(CLANG_BUILD)/kadro_cpp_tests --gtest_brief=1
	$(RUBY) -I$(CLANG_BUILD)/lib -Ilib -Itest test/run.rb

# Linux arm64 (the processor of Apple-silicon Macs): cross-built against an
# arm64 Debian 12 sysroot (tools/arm64/sysroot, made once and cached), with
# GCC (make arm64: build-arm64/lib/tavor_kadro_core.so) and with clang and
# libc++ (make arm64-clang), run under qemu-aarch64.
ARM64_BUILD       ?= build-arm64
ARM64_CLANG_BUILD ?= build-arm64-clang
# $(call cmake-build-arm64,FOLDER,COMPILER)
define cmake-build-arm64
	@export KADRO_ARM64_SYSROOT=$$(tools/arm64/sysroot) && \
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	  -DKADRO_ARM64_SYSROOT="$$KADRO_ARM64_SYSROOT" -DKADRO_ARM64_COMPILER=$(2) \
	  -DRuby_EXECUTABLE=$(CURDIR)/tools/arm64/ruby -DKADRO_LIB_DIR=$(CURDIR)/$(1)/lib \
	  -DKADRO_CPP_TESTS=ON -DKADRO_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	+@$(call cmake-build,$(1))
endef
arm64: bootstrap
	$(call cmake-build-arm64,$(ARM64_BUILD),gcc)
arm64-clang: bootstrap
	@tools/bootstrap clang lld
	$(call cmake-build-arm64,$(ARM64_CLANG_BUILD),clang)

# For each arm64 build, the C++ tests and then the whole suite in one
# emulated interpreter (start-up under emulation costs a second or two; the
# GC.stress passes stay on x86-64).
test-arm64: arm64 arm64-clang
	$(call need-program,$(ARM64_BUILD)/kadro_cpp_tests)
	$(call need-program,$(ARM64_CLANG_BUILD)/kadro_cpp_tests)
	@export KADRO_ARM64_SYSROOT=$$(tools/arm64/sysroot) && set -x && \
	tools/arm64/run $(ARM64_BUILD)/kadro_cpp_tests --gtest_brief=1 && \
	tools/arm64/ruby -I$(ARM64_BUILD)/lib -Ilib -Itest test/run.rb && \
	tools/arm64/run $(ARM64_CLANG_BUILD)/kadro_cpp_tests --gtest_brief=1 && \
	tools/arm64/ruby -I$(ARM64_CLANG_BUILD)/lib -Ilib -Itest test/run.rb

# macOS, arm64 and x86_64 (minimum macOS 11), for the host's Ruby 3.2:
# tavor_kadro_core.bundle cross-built with Zig's toolchain (tools/zig/setup:
# pinned and verified, cached outside the checkout) against the host's
# headers (HOST_RUBY_SDK), built once more from another folder, and both
# checked as Mach-O files (test/macos/bundle_test.rb). No Mac runs here.
# Its builds take their compiler jobs as cmake-build does (hence the `+`).
MACOS_ARM64_BUILD  ?= build-macos-arm64
MACOS_X86_64_BUILD ?= build-macos-x86_64
macos:
	@tools/bootstrap cmake lld-16 llvm-14
	+JOBS=$(JOBS) tools/macos/build "$(abspath $(HOST_RUBY_SDK))" $(MACOS_ARM64_BUILD) $(MACOS_X86_64_BUILD)

# The library built by the same Zig toolchain with the same flags for Linux
# x86-64 (run here) and Linux arm64 (run under qemu against the arm64
# sysroot): the C++ tests, the Mac backend against its stand-in, and the
# whole suite (the answers file with it) on both.
ZIG_X86_64_BUILD ?= build-zig-x86_64
ZIG_ARM64_BUILD  ?= build-zig-arm64
# $(call cmake-build-zig,FOLDER,ZIG TARGET,CMAKE ARGUMENTS)
define cmake-build-zig
	@zig=$$(tools/zig/setup) && zig_cache=$$(tools/zig/setup --cache) && \
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/zig.cmake -DKADRO_ZIG="$$zig" \
	  -DKADRO_ZIG_CACHE="$$zig_cache" -DKADRO_ZIG_TARGET=$(2) -DKADRO_LIB_DIR=$(CURDIR)/$(1)/lib \
	  -DKADRO_CPP_TESTS=ON -DKADRO_BENCH=OFF -DCMAKE_BUILD_TYPE=Release $(3) >/dev/null
	+@$(call cmake-build,$(1))
endef
# Debian's llvm-14 for llvm-strip (the builds drop the debug information of
# Zig's runtime libraries); qemu-user runs the arm64 build.
zig-x86_64: bootstrap
	@tools/bootstrap llvm-14
	$(call cmake-build-zig,$(ZIG_X86_64_BUILD),x86_64-linux-gnu.2.34)
zig-arm64: bootstrap
	@tools/bootstrap llvm-14 qemu-user
	$(call cmake-build-zig,$(ZIG_ARM64_BUILD),aarch64-linux-gnu.2.34,-DKADRO_ARM64_SYSROOT="$$(tools/arm64/sysroot)" -DRuby_EXECUTABLE=$(CURDIR)/tools/arm64/ruby)
test-zig: zig-x86_64 zig-arm64
	$(call need-program,$(ZIG_X86_64_BUILD)/kadro_cpp_tests)
	$(call need-program,$(ZIG_ARM64_BUILD)/kadro_cpp_tests)
	tools/fused-ops $(ZIG_X86_64_BUILD)/lib/tavor_kadro_core.so
	tools/fused-ops $(ZIG_ARM64_BUILD)/lib/tavor_kadro_core.so
	$(ZIG_X86_64_BUILD)/kadro_cpp_tests --gtest_brief=1
	$(ZIG_X86_64_BUILD)/kadro_security_tests --gtest_brief=1
	$(RUBY) -I$(ZIG_X86_64_BUILD)/lib -Ilib -Itest test/run.rb
	@export KADRO_ARM64_SYSROOT=$$(tools/arm64/sysroot) && set -x && \
	tools/arm64/run $(ZIG_ARM64_BUILD)/kadro_cpp_tests --gtest_brief=1 && \
	tools/arm64/run $(ZIG_ARM64_BUILD)/kadro_security_tests --gtest_brief=1 && \
	tools/arm64/ruby -I$(ZIG_ARM64_BUILD)/lib -Ilib -Itest test/run.rb

# Writes the public answers file (test/fixtures/answers.txt) again from this
# build, after a deliberate change of answers.
answers: build
	RUBY="$(RUBY)" tools/answers

# The guide's figures (docs/figures/*.svg), drawn again from this build's
# answers by tools/figures/figures.rb; the suite fails while a committed one
# differs from what the script draws (test/ruby/figures_test.rb).
figures: build
	$(RUBY) -Ilib tools/figures/figures.rb docs/figures

# The release bundle: every build above that this machine makes, gathered
# with a loader that picks the one for the running interpreter (tools/dist),
# and packed. One line per build: <make target>:<built library>:<platform>/<Ruby
# ABI version>, the last part naming the bundle's folder for that interpreter.
VERSION     := $(shell sed -n 's/.*kVersion\[\] = "\([^"]*\)".*/\1/p' src/entry/entry.cpp)
DIST        ?= dist/tavor_kadro_core-$(VERSION)
DIST_BUILDS := build:$(SO):x86_64-linux/3.1.0
DIST_BUILDS += ruby33:$(R33)/lib/tavor_kadro_core.so:x86_64-linux/3.3.0
DIST_BUILDS += windows:$(WIN_BUILD)/lib/tavor_kadro_core.so:x64-mingw32/3.1.0
DIST_BUILDS += windows-host:$(WINHOST_SO):x64-mswin64_140/3.2.0
# Linux arm64 (make arm64), with DIST_ARM64=1.
DIST_ARM64  ?= 1
DIST_BUILDS += $(if $(filter 1,$(DIST_ARM64)),arm64:build-arm64/lib/tavor_kadro_core.so:aarch64-linux/3.1.0)
# macOS (make macos), for the host's Ruby 3.2: what its RbConfig names
# (host_cpu arm64 or x86_64, ruby_version 3.2.0).
DIST_BUILDS += macos:$(MACOS_ARM64_BUILD)/lib/tavor_kadro_core.bundle:arm64-darwin/3.2.0
DIST_BUILDS += macos:$(MACOS_X86_64_BUILD)/lib/tavor_kadro_core.bundle:x86_64-darwin/3.2.0
dist: $(sort $(foreach b,$(DIST_BUILDS),$(firstword $(subst :, ,$(b)))))
	@tools/dist/bundle $(DIST) $(DIST_BUILDS)

# The bundle unpacked outside the checkout and loaded by every interpreter here.
test-dist: dist
	KADRO_DIST=$(DIST).tar.gz KADRO_DIST_BUILDS="$(DIST_BUILDS)" $(RUBY) test/dist/bundle_test.rb

# `make dist` here and in a fresh clone of the commit checked out, in a folder
# of another name: the same bytes, binaries and archive (run by CI).
# The clones lie elsewhere: the host's SDK is passed to them by its full path.
dist-repro:
	tools/dist/reproducible HOST_RUBY_SDK="$(abspath $(HOST_RUBY_SDK))"

clean:
	rm -rf $(BUILD) build-noguard $(ASAN) $(R33) $(WIN_BUILD) $(WINHOST_BUILD) $(CLANG_BUILD) $(ARM64_BUILD) $(ARM64_CLANG_BUILD) \
	  $(MACOS_ARM64_BUILD) $(MACOS_X86_64_BUILD) $(ZIG_X86_64_BUILD) $(ZIG_ARM64_BUILD) $(SO) demo-out dist

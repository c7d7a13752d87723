// SPDX-License-Identifier: MIT
// Makes a test image from a real Award BIOS image: the largest -lh5- module of
// its LHA chain gets the given 22 bytes in the middle of its unpacked data and
// is packed again, by jlha rather than by Quendel, so the tests that patch it
// check Quendel against a packer and an unpacker it shares no code with.
//
//   java -cp /usr/share/java/jlha.jar PlantRoutine.java [--in-filler] IN OUT HEXBYTES
//
// With --in-filler the image must still boot: the bytes go to the system BIOS
// module (the -lh5- module its 0 byte and 8-bit sum follow; else the largest),
// into the middle of its longest run of 0x00 or 0xFF filler, where POST runs
// no code, and every check the boot block makes that held on IN holds on OUT:
// the module sum, then the image sum at page+0xFFE of the decompression
// block's page, then the block sum at page+0xFFF (of that page, or of the 8
// KiB ending there on 6.00PG images).
//
// Exit status: 0 made (one line of facts on standard output), 1 usage or I/O
// error, 2 no -lh5- module, 3 the packed module no longer fits, 4 no filler
// run long enough.

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;
import jp.gr.java_conf.dangan.util.lha.CompressMethod;
import jp.gr.java_conf.dangan.util.lha.LhaProperty;

public class PlantRoutine {
    static final int EXIT_FAILED = 1;
    static final int EXIT_NO_LH5 = 2;
    static final int EXIT_NO_ROOM = 3;
    static final int EXIT_NO_FILLER = 4;
    static final String BANNER = "Award Decompression Bios";

    /// A module of the chain: header, packed data, and what follows it up to
    /// the next header (its archive's closing 0 byte, on Award's system BIOS
    /// also the 8-bit sum of the module).
    static final class Module {
        int header;
        int dataStart;
        int end;
        int trailerEnd;
        String method;
        String name;
        int level;
        int nameLength;
        long originalSize;
    }

    static final class Failure extends Exception {
        final int status;

        Failure(int status, String message) {
            super(message);
            this.status = status;
        }
    }

    public static void main(String[] args) {
        try {
            boolean inFiller = args.length == 4 && args[0].equals("--in-filler");
            int first = inFiller ? 1 : 0;
            if (args.length != first + 3)
                throw new Failure(EXIT_FAILED, "usage: PlantRoutine [--in-filler] IN OUT HEXBYTES");
            Path in = Path.of(args[first]), out = Path.of(args[first + 1]);
            byte[] routine = parseHex(args[first + 2]);
            System.out.println(inFiller ? plantInFiller(in, out, routine) : plant(in, out, routine));
        } catch (Failure failure) {
            System.err.println("PlantRoutine: " + failure.getMessage());
            System.exit(failure.status);
        } catch (IOException error) {
            System.err.println("PlantRoutine: " + error);
            System.exit(EXIT_FAILED);
        }
    }

    static String plant(Path inPath, Path outPath, byte[] routine) throws IOException, Failure {
        byte[] in = Files.readAllBytes(inPath);
        List<List<Module>> chains = walkChains(in);
        Module target = largestLh5(chains);
        if (target == null) throw new Failure(EXIT_NO_LH5, "no -lh5- module in " + inPath);

        byte[] unpacked = unpack(in, target);
        int offset = (unpacked.length / 2) & ~15;
        if (offset + routine.length > unpacked.length) throw new Failure(EXIT_FAILED, "module too small");
        System.arraycopy(routine, 0, unpacked, offset, routine.length);
        byte[] packed = pack(unpacked);
        byte[] out = replaceModule(in, chainOf(chains, target), target, packed, unpacked);

        String checksum = "none";
        int sumAt = decompressionPageSum(in);
        if (sumAt >= 0) {
            out[sumAt] = (byte) sum8(out, 0, sumAt);
            checksum = String.format("0x%x", sumAt);
        }
        // The boot block's sum of the decompression block takes in the byte above.
        int page = decompressionPage(in);
        int blockStart = page >= 0 ? blockSumStart(in, page) : -1;
        if (blockStart >= 0) out[page + 0xFFF] = (byte) sum8(out, blockStart, page + 0xFFF);
        Files.write(outPath, out);
        return String.format("module=%s header=0x%x unpacked_offset=0x%x packed_before=%d packed_after=%d checksum=%s",
            target.name, target.header, offset, target.end - target.dataStart, packed.length, checksum);
    }

    static String plantInFiller(Path inPath, Path outPath, byte[] routine) throws IOException, Failure {
        byte[] in = Files.readAllBytes(inPath);
        List<List<Module>> chains = walkChains(in);
        Module target = systemBios(in, chains);
        if (target == null) target = largestLh5(chains);
        if (target == null) throw new Failure(EXIT_NO_LH5, "no -lh5- module in " + inPath);
        List<Module> chain = chainOf(chains, target);

        byte[] unpacked = unpack(in, target);
        int[] run = longestFillerRun(unpacked);
        if (run[1] < routine.length)
            throw new Failure(EXIT_NO_FILLER, "no run of " + routine.length + " filler bytes in " + target.name);
        // Well inside the run: code that runs into filler, or a table that
        // ends where it starts, meets filler still.
        int offset = run[0] + (run[1] - routine.length) / 2;
        if ((offset & ~15) >= run[0]) offset &= ~15;
        int filler = unpacked[offset] & 0xFF;
        System.arraycopy(routine, 0, unpacked, offset, routine.length);
        byte[] packed = pack(unpacked);
        byte[] out = replaceModule(in, chain, target, packed, unpacked);

        // The boot block's checks, mended in the order each covers the one before.
        int page = decompressionPage(in);
        int imageSumAt = -1, blockStart = -1;
        if (page >= 0) {
            if ((in[page + 0xFFE] & 0xFF) == sum8(in, 0, page + 0xFFE)) imageSumAt = page + 0xFFE;
            blockStart = blockSumStart(in, page);
            int chainStart = chain.get(0).header;
            int oldEnd = chain.get(chain.size() - 1).trailerEnd;
            int chainEnd = Math.max(oldEnd, oldEnd + packed.length - (target.end - target.dataStart));
            int guarded = blockStart >= 0 ? blockStart : page;
            if (chainStart < page + 0x1000 && chainEnd > guarded)
                throw new Failure(EXIT_FAILED, "the chain runs into the decompression block's page");
        }
        if (imageSumAt >= 0) out[imageSumAt] = (byte) sum8(out, 0, imageSumAt);
        if (blockStart >= 0) out[page + 0xFFF] = (byte) sum8(out, blockStart, page + 0xFFF);

        Files.write(outPath, out);
        int moduleSumAt = hasModuleSum(in, target) ? target.dataStart + packed.length + 1 : -1;
        return String.format(
            "module=%s header=0x%x unpacked_offset=0x%x packed_before=%d packed_after=%d filler=0x%02x run=%d "
                + "module_sum=%s image_sum=%s block_sum=%s",
            target.name, target.header, offset, target.end - target.dataStart, packed.length, filler, run[1],
            moduleSumAt >= 0 ? String.format("0x%x", moduleSumAt) : "none",
            imageSumAt >= 0 ? String.format("0x%x", imageSumAt) : "none",
            blockStart >= 0 ? String.format("0x%x/%dk", page + 0xFFF, (page + 0x1000 - blockStart) / 1024) : "none");
    }

    /// The largest compressed module of the whole image (the system BIOS may
    /// sit in a chain of its own), or null.
    static Module largestLh5(List<List<Module>> chains) {
        Module target = null;
        for (List<Module> chain : chains) {
            for (Module module : chain) {
                if (module.method.equals("-lh5-") && (target == null || module.originalSize > target.originalSize))
                    target = module;
            }
        }
        return target;
    }

    /// The first -lh5- module followed by its closing 0 byte and its 8-bit
    /// sum, as Award keeps the system BIOS, or null.
    static Module systemBios(byte[] image, List<List<Module>> chains) {
        for (List<Module> chain : chains) {
            for (Module module : chain) {
                if (module.method.equals("-lh5-") && hasModuleSum(image, module)) return module;
            }
        }
        return null;
    }

    static boolean hasModuleSum(byte[] image, Module module) {
        return module.trailerEnd - module.end == 2 && image[module.end] == 0
            && (image[module.end + 1] & 0xFF) == sum8(image, module.header, module.end);
    }

    static List<Module> chainOf(List<List<Module>> chains, Module target) {
        for (List<Module> chain : chains) {
            if (chain.contains(target)) return chain;
        }
        throw new IllegalStateException("module in no chain");
    }

    /// [start, length] of the longest run of equal 0x00 or 0xFF bytes.
    static int[] longestFillerRun(byte[] data) {
        int[] best = {0, 0};
        for (int at = 0; at < data.length;) {
            int end = at + 1;
            while (end < data.length && data[end] == data[at]) ++end;
            if ((data[at] == 0 || data[at] == (byte) 0xFF) && end - at > best[1]) best = new int[] {at, end - at};
            at = end;
        }
        return best;
    }

    /// `in` with `target` of `chain` packed anew as `packed`, the later
    /// modules moved up or down so the chain stays contiguous, freed bytes
    /// 0xFF, and the module sum after the system BIOS made anew where it held.
    static byte[] replaceModule(byte[] in, List<Module> chain, Module target, byte[] packed, byte[] unpacked)
        throws IOException, Failure {
        ByteArrayOutputStream newChain = new ByteArrayOutputStream();
        for (Module module : chain) {
            if (module != target) {
                newChain.write(in, module.header, module.trailerEnd - module.header);
                continue;
            }
            byte[] rebuilt = rebuildModule(in, module, packed, crc16(unpacked));
            newChain.write(rebuilt);
            byte[] trailer = new byte[module.trailerEnd - module.end];
            System.arraycopy(in, module.end, trailer, 0, trailer.length);
            // The system BIOS carries the 8-bit sum of its module after the
            // closing 0 byte; where it held before, it holds after.
            if (hasModuleSum(in, module)) trailer[1] = (byte) sum8(rebuilt, 0, rebuilt.length);
            newChain.write(trailer);
        }

        int chainStart = chain.get(0).header;
        int chainEnd = chain.get(chain.size() - 1).trailerEnd;
        byte[] bytes = newChain.toByteArray();
        int newEnd = chainStart + bytes.length;
        if (newEnd > in.length) throw new Failure(EXIT_NO_ROOM, "does not fit: the chain would pass the image's end");
        for (int at = chainEnd; at < newEnd; ++at) {
            if ((in[at] & 0xFF) != 0xFF)
                throw new Failure(EXIT_NO_ROOM, String.format("does not fit: byte 0x%x is not free", at));
        }

        byte[] out = in.clone();
        System.arraycopy(bytes, 0, out, chainStart, bytes.length);
        for (int at = newEnd; at < chainEnd; ++at) out[at] = (byte) 0xFF;
        return out;
    }

    /// The first byte of the 4 KiB page holding the decompression block's
    /// banner, or -1 when the image has none.
    /// Where the sum at page+0xFFF starts: the page itself, or on 6.00PG the
    /// pages below it that the decompression code takes; the shortest range
    /// that holds, or -1.
    static int blockSumStart(byte[] image, int page) {
        for (int start = page; start >= 0 && start > page - 16 * 0x1000; start -= 0x1000) {
            if ((image[page + 0xFFF] & 0xFF) == sum8(image, start, page + 0xFFF)) return start;
        }
        return -1;
    }

    static int decompressionPage(byte[] image) {
        int text = indexOf(image, BANNER.getBytes(StandardCharsets.US_ASCII));
        if (text < 0 || (text & ~0xFFF) + 0x1000 > image.length) return -1;
        return text & ~0xFFF;
    }

    /// Where the byte that makes everything before it sum to itself sits: the
    /// next-to-last byte of the 4 KiB page holding the decompression block's
    /// banner, or -1 when the image keeps no such sum there.
    static int decompressionPageSum(byte[] image) {
        int page = decompressionPage(image);
        if (page < 0) return -1;
        int sumAt = page + 0xFFE;
        return (image[sumAt] & 0xFF) == sum8(image, 0, sumAt) ? sumAt : -1;
    }

    static List<List<Module>> walkChains(byte[] image) throws Failure {
        List<List<Module>> chains = new ArrayList<>();
        int start = 0;
        while (true) {
            while (start < image.length && readModule(image, start) == null) ++start;
            if (start >= image.length) break;
            List<Module> chain = walkChain(image, start);
            chains.add(chain);
            start = chain.get(chain.size() - 1).trailerEnd;
        }
        if (chains.isEmpty()) throw new Failure(EXIT_NO_LH5, "no LHA module at all");
        return chains;
    }

    static List<Module> walkChain(byte[] image, int start) throws Failure {
        List<Module> chain = new ArrayList<>();
        Module module = start < image.length ? readModule(image, start) : null;
        while (module != null) {
            chain.add(module);
            int at = module.end;
            Module next = null;
            if (at < image.length && image[at] == 0) {
                // Each module is an archive of its own, closed by a 0 byte;
                // the system BIOS's sum may sit between that and the next.
                module.trailerEnd = at + 1;
                next = readModule(image, at + 1);
                if (next == null && at + 2 < image.length) {
                    next = readModule(image, at + 2);
                    if (next != null || (image[at + 1] & 0xFF) == sum8(image, module.header, module.end))
                        module.trailerEnd = at + 2;
                }
            } else {
                module.trailerEnd = at;
                next = readModule(image, at);
            }
            module = next;
        }
        if (chain.isEmpty()) throw new Failure(EXIT_NO_LH5, "no LHA module at all");
        return chain;
    }

    /// The level 0 or 1 module whose header starts at `at`, when its method
    /// reads -lh?-, its 8-bit header sum is good and its data lies inside.
    static Module readModule(byte[] image, int at) {
        if (at + 24 > image.length) return null;
        int size = image[at] & 0xFF;
        if (size < 22 || at + 2 + size > image.length) return null;
        String method = new String(image, at + 2, 5, StandardCharsets.ISO_8859_1);
        if (!method.startsWith("-lh") || method.charAt(4) != '-') return null;
        int level = image[at + 20] & 0xFF;
        if (level > 1) return null;
        if (sum8(image, at + 2, at + 2 + size) != (image[at + 1] & 0xFF)) return null;
        int nameLength = image[at + 21] & 0xFF;
        if (22 + nameLength + 2 > size + 2) return null;

        long packed = le32(image, at + 7);
        int dataStart = at + 2 + size;
        if (level == 1) {
            // Level 1 counts the extended headers in the packed size.
            int next = le16(image, at + size);
            while (next != 0) {
                if (next < 3 || dataStart + next > image.length) return null;
                dataStart += next;
                next = le16(image, dataStart - 2);
            }
        }
        long end = at + 2 + size + packed;
        if (end > image.length || end < dataStart) return null;

        Module module = new Module();
        module.header = at;
        module.dataStart = dataStart;
        module.end = (int) end;
        module.trailerEnd = (int) end;
        module.method = method;
        module.level = level;
        module.nameLength = nameLength;
        module.originalSize = le32(image, at + 11);
        String name = new String(image, at + 22, nameLength, StandardCharsets.ISO_8859_1);
        int nul = name.indexOf('\0');
        module.name = nul < 0 ? name : name.substring(0, nul);
        return module;
    }

    static byte[] unpack(byte[] image, Module module) throws IOException, Failure {
        if (module.originalSize > Integer.MAX_VALUE) throw new Failure(EXIT_FAILED, "module too large");
        Properties properties = LhaProperty.getProperties();
        InputStream packed = new ByteArrayInputStream(image, module.dataStart, module.end - module.dataStart);
        byte[] data = new byte[(int) module.originalSize];
        try (InputStream decoder = CompressMethod.connectDecoder(packed, module.method, properties, data.length)) {
            int done = 0;
            while (done < data.length) {
                int n = decoder.read(data, done, data.length - done);
                if (n < 0) throw new Failure(EXIT_FAILED, "module " + module.name + " ends early");
                done += n;
            }
        }
        int crcAt = module.header + 22 + module.nameLength;
        if (crc16(data) != le16(image, crcAt))
            throw new Failure(EXIT_FAILED, "module " + module.name + " does not unpack to its CRC-16");
        return data;
    }

    static byte[] pack(byte[] data) throws IOException {
        ByteArrayOutputStream packed = new ByteArrayOutputStream();
        try (OutputStream encoder = CompressMethod.connectEncoder(packed, "-lh5-", LhaProperty.getProperties())) {
            encoder.write(data);
        }
        return packed.toByteArray();
    }

    /// Header and extended headers of `module` with the new sizes, CRC-16 and
    /// header sum, followed by `packed`.
    static byte[] rebuildModule(byte[] image, Module module, byte[] packed, int crc) {
        int headerLength = module.dataStart - module.header;
        byte[] bytes = new byte[headerLength + packed.length];
        System.arraycopy(image, module.header, bytes, 0, headerLength);
        System.arraycopy(packed, 0, bytes, headerLength, packed.length);
        long packedSize = packed.length;
        if (module.level == 1) packedSize += module.dataStart - (module.header + 2 + (image[module.header] & 0xFF));
        putLe32(bytes, 7, packedSize);
        putLe16(bytes, 22 + module.nameLength, crc);
        int size = bytes[0] & 0xFF;
        bytes[1] = (byte) sum8(bytes, 2, 2 + size);
        return bytes;
    }

    /// LHA's CRC-16: polynomial 0xA001, bits taken low first, starting at 0.
    static int crc16(byte[] data) {
        int crc = 0;
        for (byte value : data) {
            crc ^= value & 0xFF;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >>> 1) ^ 0xA001 : crc >>> 1;
        }
        return crc;
    }

    static int sum8(byte[] data, int from, int to) {
        int sum = 0;
        for (int at = from; at < to; ++at) sum += data[at] & 0xFF;
        return sum & 0xFF;
    }

    static int indexOf(byte[] data, byte[] what) {
    outer:
        for (int at = 0; at + what.length <= data.length; ++at) {
            for (int i = 0; i < what.length; ++i) {
                if (data[at + i] != what[i]) continue outer;
            }
            return at;
        }
        return -1;
    }

    static int le16(byte[] data, int at) { return (data[at] & 0xFF) | (data[at + 1] & 0xFF) << 8; }

    static long le32(byte[] data, int at) { return le16(data, at) | (long) le16(data, at + 2) << 16; }

    static void putLe16(byte[] data, int at, int value) {
        data[at] = (byte) value;
        data[at + 1] = (byte) (value >>> 8);
    }

    static void putLe32(byte[] data, int at, long value) {
        putLe16(data, at, (int) value & 0xFFFF);
        putLe16(data, at + 2, (int) (value >>> 16) & 0xFFFF);
    }

    static byte[] parseHex(String text) throws Failure {
        String digits = text.replaceAll("[\\s:]", "");
        if (digits.length() != 44 || !digits.matches("[0-9A-Fa-f]*"))
            throw new Failure(EXIT_FAILED, "HEXBYTES must be 22 bytes in hex");
        byte[] bytes = new byte[digits.length() / 2];
        for (int i = 0; i < bytes.length; ++i)
            bytes[i] = (byte) Integer.parseInt(digits.substring(2 * i, 2 * i + 2), 16);
        return bytes;
    }
}

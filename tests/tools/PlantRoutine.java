// SPDX-License-Identifier: MIT
// Makes a test image from a real Award BIOS image: the largest -lh5- module of
// its LHA chain gets the given 22 bytes in the middle of its unpacked data and
// is packed again, by jlha rather than by Quendel, so the tests that patch it
// check Quendel against a packer and an unpacker it shares no code with.
//
//   java -cp /usr/share/java/jlha.jar PlantRoutine.java IN OUT HEXBYTES
//
// Exit status: 0 made (one line of facts on standard output), 1 usage or I/O
// error, 2 no -lh5- module, 3 the packed module no longer fits.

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
            if (args.length != 3) throw new Failure(EXIT_FAILED, "usage: PlantRoutine IN OUT HEXBYTES");
            System.out.println(plant(Path.of(args[0]), Path.of(args[1]), parseHex(args[2])));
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
        // The largest compressed module of the whole image (the system BIOS
        // may sit in a chain of its own), and the chain that holds it.
        List<Module> chain = null;
        Module target = null;
        for (List<Module> candidate : walkChains(in)) {
            for (Module module : candidate) {
                if (module.method.equals("-lh5-") && (target == null || module.originalSize > target.originalSize)) {
                    target = module;
                    chain = candidate;
                }
            }
        }
        if (target == null) throw new Failure(EXIT_NO_LH5, "no -lh5- module in " + inPath);

        byte[] unpacked = unpack(in, target);
        int offset = (unpacked.length / 2) & ~15;
        if (offset + routine.length > unpacked.length) throw new Failure(EXIT_FAILED, "module too small");
        System.arraycopy(routine, 0, unpacked, offset, routine.length);
        byte[] packed = pack(unpacked);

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
            if (trailer.length == 2 && (trailer[1] & 0xFF) == sum8(in, module.header, module.end))
                trailer[1] = (byte) sum8(rebuilt, 0, rebuilt.length);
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

        String checksum = "none";
        int sumAt = decompressionPageSum(in);
        if (sumAt >= 0) {
            out[sumAt] = (byte) sum8(out, 0, sumAt);
            checksum = String.format("0x%x", sumAt);
        }
        Files.write(outPath, out);
        return String.format("module=%s header=0x%x unpacked_offset=0x%x packed_before=%d packed_after=%d checksum=%s",
            target.name, target.header, offset, target.end - target.dataStart, packed.length, checksum);
    }

    /// Where the byte that makes everything before it sum to itself sits: the
    /// next-to-last byte of the 4 KiB page holding the decompression block's
    /// banner, or -1 when the image keeps no such sum there.
    static int decompressionPageSum(byte[] image) {
        int text = indexOf(image, "Award Decompression Bios".getBytes(StandardCharsets.US_ASCII));
        if (text < 0) return -1;
        int sumAt = (text / 4096 + 1) * 4096 - 2;
        if (sumAt >= image.length) return -1;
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

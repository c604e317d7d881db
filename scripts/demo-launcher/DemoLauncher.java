import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Stands in for the Tolvera launcher in the demo: says on its standard output that it runs, and
 * leaves that line in demo-launcher-ran.txt in its working folder, so that the demo can tell.
 */
public final class DemoLauncher {
    public static void main(String[] args) throws IOException {
        Path folder = Path.of("").toAbsolutePath();
        String line = "Demo launcher started: Java " + Runtime.version()
                + " from " + System.getProperty("java.home") + ", working folder " + folder;
        System.out.println(line);
        Files.writeString(folder.resolve("demo-launcher-ran.txt"), line + System.lineSeparator());
    }
}
